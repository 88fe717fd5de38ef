/*
 * Renders possibly ill-formed UTF-8 as a double-quoted, escaped string. At each position, decode
 * either reads one well-formed sequence or marks a single bad byte. The code point then picks an
 * escape, or is copied through when the printable range table holds it.
 */
#include "windows-sandbox/quote.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tarnwick::sandbox {

namespace {

struct CodePointRange {
  char32_t lo;
  char32_t hi;
};

// Code points printed as themselves: general categories L, M, N, P and S,
// and the ASCII space.
constexpr CodePointRange kPrintable[] = {
#include "windows-sandbox/printable_ranges.inc"
};

// Needs the table sorted by lo with no overlaps. upper_bound finds the first range starting above
// c, so only the range just before it can hold c.
bool isPrintable(char32_t c) {
  const auto* it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), c,
                                    [](char32_t v, const CodePointRange& r) { return v < r.lo; });
  return it != std::begin(kPrintable) && c <= std::prev(it)->hi;
}

// The code point of the well-formed UTF-8 sequence at text[i], and its
// length; length 0 when the bytes there are not one.
struct Decoded {
  char32_t codePoint = 0;
  size_t length = 0;
};

Decoded decode(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t b0 = byte(i);
  if (b0 < 0x80) return {b0, 1};
  size_t length = 0;
  char32_t c = 0;
  char32_t min = 0;
  // Lead bytes 0x80 to 0xC1 and 0xF5 and above are rejected here.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  // A sequence cut off at the end of the text is rejected, so no byte past the end is read.
  if (i + length > text.size()) return {};
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {};
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // Rejects overlong forms, values beyond U+10FFFF and surrogates. For example, E0 80 80 decodes
  // to 0, which is below 0x800.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
  return {c, length};
}

void appendHex(std::string& out, uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out.push_back(kHex[(value >> shift) & 0xF]);
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decode(text, i);
    if (d.length == 0) {
      out += "\\x";
      // Only the first byte is escaped and skipped, and decoding resumes at the next byte. So C3
      // 41 gives \xc3 and then A.
      appendHex(out, static_cast<uint8_t>(text[i]), 2);
      ++i;
      continue;
    }
    const char32_t c = d.codePoint;
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (isPrintable(c)) {
      // The original bytes are copied, not re-encoded.
      out.append(text.substr(i, d.length));
    } else if (c == '\a') {
      out += "\\a";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\v') {
      out += "\\v";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      appendHex(out, c, 2);
    } else if (c < 0x10000) {
      out += "\\u";
      appendHex(out, c, 4);
    } else {
      out += "\\U";
      appendHex(out, c, 8);
    }
    i += d.length;
  }
  out.push_back('"');
  return out;
}

}  // namespace tarnwick::sandbox
