/*
 * Converts between UTF-16 and UTF-8 through the Windows code-page functions, and turns a Windows
 * error code into text through FormatMessageW. windowsErrorText asks systemMessage for US English,
 * then for the default language, then falls back to the number.
 */
#include "windows-sandbox/windows/windows_error.h"

namespace tarnwick::sandbox {

namespace {

// The system's message for code in language, or empty.
std::wstring systemMessage(DWORD code, DWORD language) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // On failure FormatMessageW returns zero and leaves buffer null, giving an empty message; length
  // excludes the terminating null.
  std::wstring message(buffer != nullptr ? buffer : L"", buffer != nullptr ? length : 0);
  LocalFree(buffer);
  return message;
}

}  // namespace

std::string utf8Of(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // The first call passes no buffer and only measures the output size; the second call fills a
  // string of exactly that size.
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wideOf(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  return out;
}

std::string windowsErrorText(DWORD code) {
  std::wstring message = systemMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  // Language zero lets the system choose a language for codes that have no US English text.
  if (message.empty()) message = systemMessage(code, 0);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n')) {
    message.pop_back();
  }
  // When no text is found, code 1234 gives "winapi error #1234".
  if (message.empty()) return "winapi error #" + std::to_string(code);
  return utf8Of(message);
}

}  // namespace tarnwick::sandbox
