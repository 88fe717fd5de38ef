// Sensitive data in a line of recognised text: keys and tokens, resident and
// business registration numbers, card numbers, e-mail addresses, phone
// numbers, IPv4 addresses and links.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace tarnwick::vision {

// A check of a candidate span's text; the span is reported only when it
// answers true.
using Validator = bool (*)(const icu::UnicodeString& text);

// One detection rule.
struct Pattern {
  std::string kind;  // "secret", "rrn", "bizno", "card", "email", "phone" or "ip".
  std::shared_ptr<const icu::RegexPattern> regex;
  Validator validate = nullptr;  // None for most rows.
};

// One finding: its kind and its UTF-16 range in the line's text.
struct Match {
  std::string kind;
  int64_t location = 0;
  int64_t length = 0;
};

// The expression of pattern under the ICU option bits. A built-in pattern
// that does not compile is a programming error: the process stops.
std::shared_ptr<const icu::RegexPattern> rey(const char16_t* pattern, uint32_t options = 0);

// Makes the rule table and the data detector; once, at start-up, before the
// command word is read.
void buildDetection();

// The rule table, in order (empty before buildDetection).
const std::vector<Pattern>& patterns();

// The findings in text: the rules in table order, then the data detector's
// links and phone numbers; a candidate that overlaps an earlier finding is
// dropped. In ascending order of start, none sharing a code unit.
std::vector<Match> findSensitive(const icu::UnicodeString& text);

}  // namespace tarnwick::vision
