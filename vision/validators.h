// The two validators of the sensitive-data rows: a candidate span is
// reported only when its row's validator accepts its text.
#pragma once

#include <unicode/unistr.h>

namespace tarnwick::vision {

// Whether text looks random: it holds a number character and a lower-case
// or upper-case character, and the Shannon entropy of its characters
// (extended grapheme clusters, canonically equivalent ones counted as one)
// is at least 4.0 bits per character.
bool looksRandom(const icu::UnicodeString& text);

// Whether text holds 13 to 19 digits (single code points with a whole
// numeric value, of any script) whose Luhn sum is divisible by 10.
bool luhn(const icu::UnicodeString& text);

}  // namespace tarnwick::vision
