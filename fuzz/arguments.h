// Fuzz input read as a command line: the pieces between zero bytes, which
// no argument can hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::fuzz {

inline constexpr size_t kMostArguments = 16;

// At most kMostArguments pieces of input, split at its zero bytes; none for
// an empty input.
inline std::vector<std::string> argumentsOf(std::string_view input) {
  std::vector<std::string> arguments;
  if (input.empty()) return arguments;
  for (size_t from = 0; arguments.size() < kMostArguments;) {
    const size_t zero = input.find('\0', from);
    arguments.emplace_back(input.substr(from, zero == std::string_view::npos ? zero : zero - from));
    if (zero == std::string_view::npos) break;
    from = zero + 1;
  }
  return arguments;
}

}  // namespace tarnwick::fuzz
