// The text of a Windows error code, as the launcher prints it.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tarnwick::sandbox {

// The system's message for code: in US English where it has one, else in
// the system's default language, trailing carriage returns and line feeds
// removed; "winapi error #" and the code in decimal when it has none.
std::string windowsErrorText(DWORD code);

// text (UTF-16) as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8Of(std::wstring_view text);

// text (UTF-8) as UTF-16; an ill-formed sequence becomes U+FFFD.
std::wstring wideOf(std::string_view text);

}  // namespace tarnwick::sandbox
