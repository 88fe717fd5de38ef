// Runs a program and writes its whole 32-bit exit code, in decimal, to a
// file: Wine hands only the low eight bits on to Linux.
//
//   exit_code_parent CODEFILE PROGRAM [ARGUMENTS]...
//
// The program's command line is this one's after the first two arguments,
// as written; its standard handles are this one's.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  // Skip this program's name and the code file in the raw command line, so
  // the program gets its arguments exactly as they were quoted.
  std::wstring line = GetCommandLineW();
  for (int skip = 0; skip < 2; ++skip) {
    size_t i = 0;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
      if (line[i] == L'"') quoted = !quoted;
      ++i;
    }
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    line.erase(0, i);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 3;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  FILE* file = _wfopen(argv[1], L"w");
  if (file == nullptr) return 4;
  std::fprintf(file, "%lu", static_cast<unsigned long>(code));
  std::fclose(file);
  return 0;
}
