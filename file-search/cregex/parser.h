// The pattern syntax: parsing into the meaning of a pattern, or a failure
// with its description and the part of the pattern it points at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "file-search/cregex/hir.h"

namespace tarnwick::cregex {

// The flag word's bits.
inline constexpr uint32_t kCaseInsensitive = 1;
inline constexpr uint32_t kMultiLine = 2;
inline constexpr uint32_t kDotMatchesNewLine = 4;
inline constexpr uint32_t kSwapGreed = 8;
inline constexpr uint32_t kIgnoreWhitespace = 16;
inline constexpr uint32_t kUnicode = 32;

inline constexpr int kNestLimit = 250;

struct Span {
  size_t start = 0;  // Byte offsets into the pattern; end exclusive.
  size_t end = 0;
};

struct SyntaxError {
  std::string description;  // One of the fixed descriptions.
  Span span;                // The offending part of the pattern.
};

// The pattern holds more items than the compiled-size limit can hold.
struct TooLarge {};

struct Parsed {
  HirPtr hir;
  uint32_t captureCount = 0;
};

// Parses pattern under the flag word. Syntax errors come first (the first in
// the pattern), then the nesting limit, then errors of meaning (Unicode
// classes that do not exist or are not allowed), as each is found left to
// right. Reading stops, TooLarge, as soon as the pattern has shown more
// items than kMostStates (error_message.h): nothing more is built for a
// pattern that can only be refused.
std::variant<Parsed, SyntaxError, TooLarge> parse(std::string_view pattern, uint32_t flags);

}  // namespace tarnwick::cregex
