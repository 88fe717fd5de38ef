// The texts of compile failures, as the host shows them.
#pragma once

#include <string>
#include <string_view>

#include "file-search/cregex/parser.h"

namespace tarnwick::cregex {

inline constexpr uint64_t kSizeLimit = 10485760;
// The compiled size of one state. Every item of a pattern (a literal
// character, a class, an assertion) takes at least one, so a pattern that
// needs more than kMostStates states is over the limit.
inline constexpr uint64_t kStateBytes = 16;
inline constexpr uint64_t kMostStates = kSizeLimit / kStateBytes;

// "Compiled regex exceeds size limit of 10485760 bytes."
std::string sizeLimitMessage();

// The message for a syntax error: "regex parse error:", the pattern with a
// line of "^" under the offending span (numbered lines between dividers when
// the pattern has several, and a note naming the lines and columns when the
// span crosses lines), and "error: " with the description.
std::string syntaxErrorMessage(std::string_view pattern, const SyntaxError& error);

}  // namespace tarnwick::cregex
