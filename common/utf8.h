// UTF-8 decoding and repair shared by the programs.
//
// Every function here treats bytes the same way: a byte that does not start a
// well-formed UTF-8 sequence (overlong forms, surrogates, code points above
// U+10FFFF and truncated sequences included) is taken alone and stands for one
// U+FFFD. So repairing never merges or drops bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t codePoint;  // kReplacement when !valid.
  int length;          // 1 to 4; 1 when !valid.
  bool valid;
};

// Decodes the character that begins at text[at]. Requires at < text.size().
Decoded decode(std::string_view text, size_t at);

// True when every byte of text belongs to a well-formed sequence.
bool isValid(std::string_view text);

// Appends the UTF-8 form of codePoint, which must be a scalar value.
void append(std::string& out, char32_t codePoint);

// Returns text with each byte that is not part of a well-formed sequence
// replaced by U+FFFD.
std::string repair(std::string_view text);

// Appends text with each maximal run of bytes that are not part of
// well-formed sequences replaced by one U+FFFD.
void appendRepairedRuns(std::string& out, std::string_view text);

// The number of UTF-16 code units of text after appendRepairedRuns: one for
// each character below U+10000 and for each run of ill-formed bytes, two for
// each character above.
size_t utf16Length(std::string_view text);

}  // namespace tarnwick::utf8
