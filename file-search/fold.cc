/*
 * Case folding and NFC normalisation of UTF-8 text through ICU. Each public function first checks
 * for pure ASCII, which is already in NFC, and then only maps the bytes A to Z. Other text is
 * decoded with utf8::decode and normalised by one shared NFC instance. fold repairs bad bytes
 * before normalising, while nfc copies them through untouched and normalises only the well-formed
 * runs between them.
 */
#include "file-search/fold.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>

#include "common/utf8.h"

namespace tarnwick::search {

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

void lowerAsciiInto(std::string_view text, std::string& out) {
  out.resize(text.size());
  std::transform(text.begin(), text.end(), out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  });
}

const icu::Normalizer2& nfcNormalizer() {
  // A function-local static, so the instance is fetched once, with thread-safe initialisation, and
  // shared by every caller.
  static const icu::Normalizer2* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    return icu::Normalizer2::getNFCInstance(status);  // Built into ICU's data: cannot fail.
  }();
  return *instance;
}

icu::UnicodeString decodeRepaired(std::string_view text) {
  icu::UnicodeString out;
  // Each step advances by the decoded length, so the whole text is consumed and bad bytes are read
  // the same way the request decoder reads them.
  for (size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    out.append(static_cast<UChar32>(d.codePoint));
    i += d.length;
  }
  return out;
}

}  // namespace

void foldInto(std::string_view text, std::string& out) {
  if (isAscii(text)) {
    lowerAsciiInto(text, out);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  // NFC comes first and the lower-case mapping second, one code point at a time; the lowered
  // result is not normalised again.
  const icu::UnicodeString normal = nfcNormalizer().normalize(decodeRepaired(text), status);
  out.clear();
  for (int32_t i = 0; i < normal.length();) {
    const UChar32 c = normal.char32At(i);
    utf8::append(out, static_cast<char32_t>(u_tolower(c)));
    // char32At reads a surrogate pair as one code point, so the step is 2 for a character above
    // U+FFFF and 1 otherwise.
    i += U16_LENGTH(c);
  }
}

std::string fold(std::string_view text) {
  std::string out;
  foldInto(text, out);
  return out;
}

std::string nfc(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t runStart = 0;  // Start of the run of well-formed characters.
  auto flushRun = [&](size_t end) {
    if (end == runStart) return;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString normal = nfcNormalizer().normalize(
        icu::UnicodeString::fromUTF8(text.substr(runStart, end - runStart)), status);
    normal.toUTF8String(out);
  };
  for (size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    // For "e", a 0xFF byte, then "é", the run "e" is normalised and appended, the 0xFF byte is
    // copied as is, and the next run starts after it.
    if (!d.valid) {
      flushRun(i);
      out.push_back(text[i]);
      runStart = i + 1;
    }
    i += d.length;
  }
  flushRun(text.size());
  return out;
}

std::string lowerCase(std::string_view text) {
  std::string out;
  if (isAscii(text)) {
    lowerAsciiInto(text, out);
    return out;
  }
  for (size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    // Unlike fold, there is no NFC step here, so a decomposed accent stays decomposed.
    utf8::append(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(d.codePoint))));
    i += d.length;
  }
  return out;
}

std::string_view trimSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const utf8::Decoded d = utf8::decode(text, begin);
    if (!d.valid || !u_isUWhiteSpace(static_cast<UChar32>(d.codePoint))) break;
    begin += d.length;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    // At most three continuation bytes are stepped over, and never to before begin, so start lands
    // on the last character's lead byte when there is one.
    while (start > begin && end - start < 4 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    // For "a" followed by U+3000 (3 bytes), start walks back from 3 to 1, decoding there gives
    // length 3 ending at 4, and end becomes 1.
    const utf8::Decoded d = utf8::decode(text, start);
    if (!d.valid || start + d.length != end) break;  // Not a character: no white space.
    if (!u_isUWhiteSpace(static_cast<UChar32>(d.codePoint))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tarnwick::search
