/*
 * Appends JSON string literals and numbers to a caller's string, never replacing what is already
 * there. appendString walks the text once and copies runs of bytes that need no change in one
 * piece, breaking a run only to write an escape or a replacement; bytes below 0x80 are checked by
 * needsEscape and written by appendEscaped, and other bytes are decoded as UTF-8. appendNumber
 * takes the shortest round-trip digits from scientific to_chars and lays them out in plain or
 * exponent form.
 */
#include "common/json_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "common/utf8.h"

namespace tarnwick::json {

namespace {

// Bytes below 0x80 that need more than themselves in a string literal.
constexpr bool needsEscape(uint8_t b, Escaping escaping) {
  // Quote, backslash and control bytes are escaped in both styles; only then does the style add
  // its own set, so solidus style leaves <, > and & raw and htmlSafe leaves / raw.
  if (b < 0x20 || b == '"' || b == '\\') return true;
  if (escaping == Escaping::solidus) return b == '/';
  return b == '<' || b == '>' || b == '&';
}

void appendEscaped(std::string& out, uint8_t b) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (b) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '/':
      out += "\\/";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
  }
}

}  // namespace

void appendString(std::string& out, std::string_view text, Escaping escaping) {
  out.push_back('"');
  // Rule: the bytes from plainFrom up to i are not yet in out and go out unchanged.
  size_t plainFrom = 0;  // Start of the run of bytes copied unchanged.
  size_t i = 0;
  // Must run before any escape or replacement is written, or the pending run would land after it
  // and the order of the text would be lost.
  auto flush = [&] { out.append(text.substr(plainFrom, i - plainFrom)); };
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) {
      if (needsEscape(b, escaping)) {
        flush();
        appendEscaped(out, b);
        plainFrom = i + 1;
      }
      ++i;
      continue;
    }
    // Each failed decode writes one U+FFFD and skips d.length bytes.
    const utf8::Decoded d = utf8::decode(text, i);
    const bool lineSeparator = d.codePoint == 0x2028 || d.codePoint == 0x2029;
    // A valid character stays in the pending run unless it is U+2028 or U+2029 under htmlSafe.
    if (d.valid && !(lineSeparator && escaping == Escaping::htmlSafe)) {
      i += d.length;
      continue;
    }
    flush();
    if (!d.valid) {
      utf8::append(out, utf8::kReplacement);
    } else {
      out += d.codePoint == 0x2028 ? "\\u2028" : "\\u2029";
    }
    i += d.length;
    plainFrom = i;
  }
  // Writes the trailing run; for empty text nothing is pending and the result is just two quotes.
  flush();
  out.push_back('"');
}

void appendNumber(std::string& out, double value) {
  // The shortest digits come from to_chars in scientific form; plain
  // notation is laid out from them, since fixed-form to_chars writes every
  // exact digit of large whole numbers.
  std::array<char, 64> buf;
  const auto result =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  std::string_view text(buf.data(), result.ptr - buf.data());
  const size_t e = text.find('e');
  const std::string_view mantissa = text.substr(0, e);
  // stoi reads the exponent with its sign, so "+21" gives 21 and "-07" gives -7.
  const int exponent = std::stoi(std::string(text.substr(e + 1)));

  const double magnitude = std::fabs(value);
  // Zero is kept out of this branch and handled below; to_string drops to_chars' padding, so 1e-7
  // ("1e-07") is written as 1e-7.
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    out.append(mantissa);
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0" : "0";  // -0 reads back as itself.
    return;
  }

  if (mantissa.front() == '-') out.push_back('-');
  std::string digits;  // The significant digits without sign or point.
  for (char c : mantissa) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  // For -2.25 ("-2.25e+00") digits is "225" and pointAfter is 1, giving -2.25. For 0.0000015
  // ("1.5e-06") pointAfter is -5, giving "0." plus five zeros plus "15". For 1e20 pointAfter is
  // 21, so the one digit is followed by twenty zeros.
  const int pointAfter = exponent + 1;  // Digits before the decimal point.
  if (pointAfter <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-pointAfter), '0');
    out += digits;
  } else if (static_cast<size_t>(pointAfter) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(pointAfter) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(pointAfter));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(pointAfter));
  }
}

}  // namespace tarnwick::json
