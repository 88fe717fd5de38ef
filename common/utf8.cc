/*
 * Decodes UTF-8 one character at a time and builds validation, repair, run-collapsing repair and
 * UTF-16 length counting on top of decode. Each walker passes ASCII bytes straight through and
 * calls decode for anything else. It then steps by the returned length. An ill-formed byte always
 * has length 1, so the next byte is tried again as a possible start.
 */
#include "common/utf8.h"

#include <cstdint>

namespace tarnwick::utf8 {

namespace {

// Every failure consumes exactly one byte. This is how a broken sequence never swallows the byte
// that interrupted it.
constexpr Decoded kInvalid{kReplacement, 1, false};

// Continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

// The lead byte picks the length. Each branch then checks that enough continuation bytes are
// present, assembles the value and rejects overlong or out-of-range results.
Decoded decode(std::string_view text, size_t at) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data()) + at;
  // Precondition at < text.size(); otherwise s[0] reads past the view.
  const size_t left = text.size() - at;
  const uint8_t b0 = s[0];
  if (b0 < 0x80) return {b0, 1, true};
  // C0 and C1 could only start overlong two-byte forms, such as C0 80 for U+0000.
  if (b0 < 0xC2) return kInvalid;  // Continuation byte or overlong two-byte lead.
  if (b0 < 0xE0) {
    if (left < 2 || !isContinuation(s[1])) return kInvalid;
    // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    return {char32_t((b0 & 0x1F) << 6 | (s[1] & 0x3F)), 2, true};
  }
  if (b0 < 0xF0) {
    if (left < 3 || !isContinuation(s[1]) || !isContinuation(s[2])) return kInvalid;
    const char32_t cp = (b0 & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F);
    // An E0 lead below A0 is overlong, e.g. E0 80 80 gives 0. An ED lead with A0 to BF gives D800
    // to DFFF, e.g. ED A0 80 gives 0xD800.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
    return {cp, 3, true};
  }
  if (b0 < 0xF5) {
    if (left < 4 || !isContinuation(s[1]) || !isContinuation(s[2]) || !isContinuation(s[3])) {
      return kInvalid;
    }
    const char32_t cp =
        (b0 & 0x07) << 18 | (s[1] & 0x3F) << 12 | (s[2] & 0x3F) << 6 | (s[3] & 0x3F);
    // F0 80 80 80 gives 0 and is overlong; F4 90 80 80 gives 0x110000, above the Unicode range.
    if (cp < 0x10000 || cp > 0x10FFFF) return kInvalid;
    return {cp, 4, true};
  }
  return kInvalid;
}

bool isValid(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // The ASCII fast path skips decode.
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decode(text, i);
    if (!d.valid) return false;
    // Reached only for a valid sequence; the first invalid byte returns false.
    i += d.length;
  }
  return true;
}

// Thresholds pick the shortest form. For example, 0xE9 becomes 0xC0 | 3 = C3, then 0x80 | 0x29 =
// A9.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // For 0x10FFFF, the shifts give 4, 0x0F, 0x3F and 0x3F, which encode as F4 8F BF BF.
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string repair(std::string_view text) {
  std::string out;
  // The output can still grow past this, since each stray byte becomes three bytes.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      out.push_back(text[i++]);
      continue;
    }
    const Decoded d = decode(text, i);
    if (d.valid) {
      // Valid sequences are copied verbatim, so a real U+FFFD in the input stays one character.
      out.append(text.substr(i, d.length));
    } else {
      append(out, kReplacement);
    }
    i += d.length;
  }
  return out;
}

void appendRepairedRuns(std::string& out, std::string_view text) {
  bool inRun = false;
  size_t plainFrom = 0;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      inRun = false;
      ++i;
      continue;
    }
    const Decoded d = decode(text, i);
    if (d.valid) {
      inRun = false;
    } else {
      out.append(text.substr(plainFrom, i - plainFrom));
      if (!inRun) append(out, kReplacement);
      inRun = true;
      plainFrom = i + 1;
    }
    i += d.length;
  }
  out.append(text.substr(plainFrom));
}

size_t utf16Length(std::string_view text) {
  size_t units = 0;
  bool inRun = false;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++units;
      inRun = false;
      ++i;
      continue;
    }
    const Decoded d = decode(text, i);
    if (d.valid) {
      units += d.codePoint >= 0x10000 ? 2 : 1;
      inRun = false;
    } else if (!inRun) {
      ++units;
      inRun = true;
    }
    i += d.length;
  }
  return units;
}

}  // namespace tarnwick::utf8
