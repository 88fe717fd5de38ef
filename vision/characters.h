// Texts as the scanner compares, splits and counts them: by user-perceived
// characters (extended grapheme clusters), so that a base character and the
// combining marks on it are one character.
#pragma once

#include <string_view>
#include <vector>

namespace tarnwick::vision {

// The characters of text, a well-formed UTF-8 text, in order: each one the
// bytes of one extended grapheme cluster.
std::vector<std::string_view> charactersOf(std::string_view text);

}  // namespace tarnwick::vision
