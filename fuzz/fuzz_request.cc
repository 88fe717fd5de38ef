// The request-line decoder of the search service: it never throws, and it
// takes only lines that a strict JSON parser takes too (once the liberties
// the decoder grants are granted to the parser), holding an object or null.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "file-search/request.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isNumberChar(char c) {
  return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether text is one number as the JSON grammar writes it.
bool isJsonNumber(std::string_view text) {
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i > from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

// The \uXXXX escape at text[at] names a surrogate code unit.
bool isSurrogateEscape(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
  unsigned unit = 0;
  for (size_t k = at + 2; k < at + 6; ++k) {
    if (!isHex(text[k])) return false;
    const char c = text[k];
    unit = unit * 16 + static_cast<unsigned>(isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return unit >= 0xD800 && unit <= 0xDFFF;
}

// text with the two things the decoder reads but the parser refuses made
// harmless: every surrogate escape becomes \ufffd (the decoder reads a lone
// one as U+FFFD) and every well-formed number becomes 0 (the decoder skips
// numbers beyond the range of a double in keys it ignores, which the parser
// refuses). Neither changes whether the rest of the text is well-formed JSON.
std::string relaxed(std::string_view text) {
  std::string out;
  bool inString = false;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (inString) {
      if (c == '"') {
        inString = false;
      } else if (c == '\\' && isSurrogateEscape(text, i)) {
        out += "\\ufffd";
        i += 6;
        continue;
      } else if (c == '\\' && i + 1 < text.size()) {
        out.append(text.substr(i, 2));
        i += 2;
        continue;
      }
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if ((c == '-' || isDigit(c)) &&
               (i == 0 || !(isNumberChar(text[i - 1]) || isLetter(text[i - 1])))) {
      size_t end = i;
      while (end < text.size() && isNumberChar(text[end])) ++end;
      if (isJsonNumber(text.substr(i, end - i))) {
        out.push_back('0');
        i = end;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::optional<tarnwick::search::request> decoded;
  try {
    decoded = tarnwick::search::decodeRequest(line);
  } catch (...) {
    __builtin_trap();
  }
  if (!decoded) return 0;

  const std::string text = relaxed(tarnwick::utf8::repair(line));
  if (!nlohmann::json::accept(text)) __builtin_trap();
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object() && !value.is_null()) __builtin_trap();
  return 0;
}
