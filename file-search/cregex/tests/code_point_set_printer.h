// Readable GoogleTest output for code point sets: U+XXXX ranges.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include "file-search/cregex/code_point_set.h"

namespace tarnwick::cregex {

// "U+XXXX", for messages (char32_t cannot be streamed).
inline std::string hexName(char32_t c) {
  // Sixteen bytes fit "U+", eight hex digits of any 32-bit value and the terminator, so values
  // above U+10FFFF still print whole.
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// GoogleTest finds this overload by argument-dependent lookup, so a one-point range prints as
// "U+0061" and a wider one as "U+0061-U+007A".
inline void PrintTo(const CodePointRange& r, std::ostream* os) {
  char text[32];
  if (r.lo == r.hi) {
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(r.lo));
  } else {
    std::snprintf(text, sizeof text, "U+%04X-U+%04X", static_cast<unsigned>(r.lo),
                  static_cast<unsigned>(r.hi));
  }
  *os << text;
}

// Ranges print in stored order, space-separated inside braces; an empty set prints "{}".
inline void PrintTo(const CodePointSet& set, std::ostream* os) {
  *os << "{";
  const char* separator = "";
  for (const CodePointRange& r : set.ranges()) {
    *os << separator;
    PrintTo(r, os);
    separator = " ";
  }
  *os << "}";
}

}  // namespace tarnwick::cregex
