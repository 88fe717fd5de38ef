// The sensitive-data finder over one line of recognised text: the input,
// made well-formed UTF-8. Findings are non-empty, inside the text, in order
// without sharing a code unit, and of a known kind; the validators hold on
// texts too short to pass them.
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "vision/sensitive.h"
#include "vision/validators.h"

namespace {

namespace vision = tarnwick::vision;

bool isKnownKind(std::string_view kind) {
  for (const std::string_view known :
       {"secret", "rrn", "bizno", "card", "email", "phone", "ip", "url"}) {
    if (kind == known) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool built = [] {
    vision::buildDetection();
    return true;
  }();
  (void)built;

  const std::string line =
      tarnwick::utf8::repair(std::string_view(reinterpret_cast<const char*>(data), size));
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(line);

  int64_t previousEnd = 0;
  for (const vision::Match& match : vision::findSensitive(text)) {
    if (match.length <= 0 || match.location < previousEnd) __builtin_trap();
    if (match.location + match.length > text.length()) __builtin_trap();
    if (!isKnownKind(match.kind)) __builtin_trap();
    previousEnd = match.location + match.length;
  }

  // A random-looking text holds a number and a letter; a card number holds
  // at least 13 digits.
  const int32_t characters = text.countChar32();
  const bool random = vision::looksRandom(text);
  const bool card = vision::luhn(text);
  if (characters < 2 && random) __builtin_trap();
  if (characters < 13 && card) __builtin_trap();
  const icu::UnicodeString empty;
  if (vision::looksRandom(empty) || vision::luhn(empty)) __builtin_trap();
  return 0;
}
