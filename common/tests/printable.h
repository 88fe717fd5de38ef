// Bytes as printable ASCII for test messages: printable ASCII characters stay
// as they are, every other byte becomes \xHH (upper-case hex digits).
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::testing {

inline std::string printable(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

}  // namespace tarnwick::testing
