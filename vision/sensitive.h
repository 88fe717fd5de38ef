// Sensitive data in a line of recognised text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <unicode/unistr.h>

namespace tarnwick::vision {

// One finding: its kind ("secret", "rrn", "bizno", "card", "email", "phone",
// "ip" or "url") and its UTF-16 range in the line's text.
struct Match {
  std::string kind;
  size_t location = 0;
  size_t length = 0;
};

// The findings in text, in ascending order of start, each of positive
// length, none overlapping another.
std::vector<Match> findSensitive(const icu::UnicodeString& text);

}  // namespace tarnwick::vision
