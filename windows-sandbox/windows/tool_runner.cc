/*
 * Finds a named program through PATH and PATHEXT, runs it with its standard output and standard
 * error sharing one pipe, and returns what it wrote with any failure. The anonymous helpers read
 * environment variables, split lists on semicolons, lowercase ASCII and test for files. findIn
 * pairs a folder with a name and the candidate extensions. runTool searches first, then creates
 * the pipe and a NUL handle, starts the child and drains the pipe before waiting for it to exit.
 */
#include "windows-sandbox/windows/tool_runner.h"

#include <windows.h>

#include <optional>

#include "windows-sandbox/command_line.h"
#include "windows-sandbox/windows/windows_error.h"

namespace tarnwick::sandbox {

namespace {

std::wstring environmentVariable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  // A size of zero means the variable is unset or empty; either way the result is empty.
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  // If the value grew between the two calls, the second call returns the needed size, which is not
  // below size, and the result is then empty rather than truncated.
  value.resize(length < size ? length : 0);
  return value;
}

std::vector<std::wstring> split(const std::wstring& text) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  // Using <= keeps a trailing empty part, so "a;" gives "a" and "", and an empty text gives one
  // empty part.
  while (start <= text.size()) {
    const size_t end = text.find(L';', start);
    parts.push_back(
        text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return parts;
}

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) {
    // Only ASCII letters change, so the comparison with PATHEXT entries is case-blind for ASCII
    // only.
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
  }
  return text;
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isAbsolute(const std::wstring& path) {
  // Accepts a drive letter followed by a separator, as in C:\tools, or a UNC prefix of two
  // backslashes; C:tools is not absolute.
  return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         path.rfind(L"\\\\", 0) == 0;
}

// name in folder, as it is when its extension is one of extensions, then
// with each of them appended.
std::optional<std::wstring> findIn(const std::wstring& folder, const std::wstring& name,
                                   const std::vector<std::wstring>& extensions) {
  // An empty folder leaves name as it stands, so the lookup is relative to the current folder.
  const std::wstring base = folder.empty() ? name : folder + L"\\" + name;
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) {
    // The extensions are already lowercased by runTool, so lowering this suffix makes "Tool.EXE"
    // match ".exe".
    const std::wstring extension = lower(name.substr(dot));
    for (const std::wstring& e : extensions) {
      if (e == extension && isFile(base)) return base;
    }
  }
  for (const std::wstring& e : extensions) {
    if (isFile(base + e)) return base + e;
  }
  return std::nullopt;
}

}  // namespace

ToolOutput runTool(const std::wstring& name, const std::vector<std::string>& arguments) {
  const std::string quotedName = "\"" + utf8Of(name) + "\"";
  std::vector<std::wstring> extensions;
  for (const std::wstring& e : split(lower(environmentVariable(L"PATHEXT")))) {
    if (!e.empty()) extensions.push_back(e);
  }
  if (extensions.empty()) extensions = {L".com", L".exe", L".bat", L".cmd"};

  std::optional<std::wstring> program;
  bool relative = false;
  // The first absolute folder holding a match wins; matches in relative folders are only recorded,
  // never run.
  for (const std::wstring& folder : split(environmentVariable(L"PATH"))) {
    if (folder.empty()) continue;
    if (std::optional<std::wstring> found = findIn(folder, name, extensions)) {
      if (isAbsolute(folder)) {
        program = found;
        break;
      }
      relative = true;
    }
  }
  if (!program) {
    // Reports the relative-folder error when a relative PATH entry matched or the name resolves
    // from the current folder alone.
    if (relative || findIn(L"", name, extensions)) {
      return {
          {},
          "exec: " + quotedName + ": cannot run executable found relative to current directory"};
    }
    return {{}, "exec: " + quotedName + ": executable file not found in %PATH%"};
  }

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
    return {{}, windowsErrorText(GetLastError())};
  // Only the write end should reach the child; the parent keeps the read end to itself.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  const HANDLE null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inheritable, OPEN_EXISTING, 0, nullptr);
  // The child's first argument is the full path that was found, not name as given.
  std::vector<std::string> childArgs{utf8Of(*program)};
  childArgs.insert(childArgs.end(), arguments.begin(), arguments.end());
  std::wstring commandLine = wideOf(composeCommandLine(childArgs));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;  // One buffer, in the order written.
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program->c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  // Saved before the CloseHandle calls below, which can overwrite the last error.
  const DWORD startError = GetLastError();
  // The parent's copy of the write end must be closed, or ReadFile would never see end of stream
  // after the child exits.
  CloseHandle(writeEnd);
  if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
  if (!started) {
    CloseHandle(readEnd);
    return {{}, windowsErrorText(startError)};
  }
  ToolOutput result;
  char buffer[4096];
  DWORD got = 0;
  // Ends when ReadFile fails, as it does once every write end is closed, or reports zero bytes.
  // Draining before waiting keeps a child with more than a pipe's worth of output from blocking.
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.output.append(buffer, got);
  }
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The output is kept even on failure; an exit code of 3 gives "exit status 3".
  if (code != 0) result.failure = "exit status " + std::to_string(code);
  return result;
}

}  // namespace tarnwick::sandbox
