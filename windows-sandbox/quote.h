// The %q form of a text in the launcher's messages: in double quotes, with
// escapes for what would not show as itself.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::sandbox {

// text (UTF-8, possibly ill-formed) between double quotes. " and \ get a
// backslash; \a \b \f \n \r \t \v by name; other control characters and
// bytes outside well-formed UTF-8 as \x and two hex digits; other characters
// that are not printable as \u and four hex digits, or \U and eight beyond
// U+FFFF; hex digits in lower case; every other character as itself.
std::string quote(std::string_view text);

}  // namespace tarnwick::sandbox
