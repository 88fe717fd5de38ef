// Checks of the launcher's Windows-only pieces, run under Wine: prints each
// failed check and exits with 1 when there was one.
#include <windows.h>

#include <cstdio>
#include <string>

#include "windows-sandbox/windows/windows_error.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (ok) return;
  std::printf("FAILED: %s\n", what.c_str());
  ++failures;
}

// What the system says for code (US English, else its default language),
// computed here: the texts themselves are the system's, never assumed.
std::string expectedText(DWORD code) {
  wchar_t buffer[1024];
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                     MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, 1024, nullptr);
  if (length == 0) {
    length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                            code, 0, buffer, 1024, nullptr);
  }
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n')) --length;
  if (length == 0) return "winapi error #" + std::to_string(code);
  return tarnwick::sandbox::utf8Of(std::wstring_view(buffer, length));
}

}  // namespace

int wmain() {
  using tarnwick::sandbox::utf8Of;
  using tarnwick::sandbox::windowsErrorText;
  for (const DWORD code : {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_OBJECT_NOT_FOUND,
                           ERROR_INVALID_PARAMETER}) {
    const std::string text = windowsErrorText(code);
    check(!text.empty() && text == expectedText(code),
          "text of " + std::to_string(code) + ": " + text);
    check(text.back() != '\n' && text.back() != '\r', "no line end after " + text);
  }
  check(windowsErrorText(0x2000FFFF) == "winapi error #536936447", "a code with no text");
  check(utf8Of(L"caf\u00e9") == "caf\xc3\xa9", "UTF-8 of a wide text");
  check(utf8Of(std::wstring_view(L"a\xd800"
                                 L"b",
                                 3)) ==
            "a\xef\xbf\xbd"
            "b",
        "a lone surrogate");
  return failures == 0 ? 0 : 1;
}
