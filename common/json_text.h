// Pieces of JSON text for writers that build their lines by hand.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::json {

// Which characters beyond the ones JSON requires a string literal escapes.
enum class Escaping {
  // The HTML characters <, > and & (\u003c \u003e \u0026) and U+2028/U+2029,
  // so the output can be embedded anywhere.
  htmlSafe,
  // The solidus, as \/.
  solidus,
};

// Appends text as a JSON string literal, quotes included. Escapes ", \ and
// the control characters (\b \f \n \r \t by name, the rest as \u00xx), and
// the characters that escaping names. Each byte that is not part of
// well-formed UTF-8 is written as U+FFFD; every other character as its UTF-8
// bytes.
void appendString(std::string& out, std::string_view text, Escaping escaping);

// Appends value as the shortest decimal text that reads back as the same
// double. Plain notation is used unless the magnitude is below 1e-6 (and not
// zero) or at least 1e21; then exponent notation with a sign and no leading
// zeros in the exponent (1e-7, 1.5e+21). Negative zero is "-0". Requires a
// finite value.
void appendNumber(std::string& out, double value);

}  // namespace tarnwick::json
