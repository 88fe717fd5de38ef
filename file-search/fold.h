// Unicode folding of names and queries, so that texts that differ only in
// case or in composed versus decomposed accents compare equal as bytes.
//
// Bytes that are not part of well-formed UTF-8 come out as U+FFFD, one per
// byte, the same way the request decoder reads them.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::search {

// text in NFC with every character mapped by the simple lower-case mapping.
std::string fold(std::string_view text);

// fold(text), written over out; reuses out's storage.
void foldInto(std::string_view text, std::string& out);

// text in NFC. Bytes that are not part of well-formed UTF-8 stay as they are.
std::string nfc(std::string_view text);

// text with every character mapped by the simple lower-case mapping; no
// normalisation.
std::string lowerCase(std::string_view text);

// text without the white space (the Unicode White_Space property) at its ends.
std::string_view trimSpace(std::string_view text);

}  // namespace tarnwick::search
