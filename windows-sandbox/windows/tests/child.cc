// A command for the launcher's tests to run:
//   child both OUT ERR CODE   writes OUT to standard output, ERR to standard
//                             error, and exits with CODE (32-bit, decimal)
//   child stdin               reports how standard input ends
//   child args ...            prints each argument after "args" in brackets
//   child holder              starts "child sleep" holding its output, exits
//   child sleep               sleeps for a minute
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

void write(DWORD which, const std::string& bytes) {
  DWORD written = 0;
  WriteFile(GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"both" && argc == 5) {
    write(STD_OUTPUT_HANDLE, utf8(argv[2]));
    write(STD_ERROR_HANDLE, utf8(argv[3]));
    ExitProcess(static_cast<UINT>(std::wcstoul(argv[4], nullptr, 10)));
  }
  if (mode == L"stdin") {
    char buffer[64];
    DWORD got = 0;
    const BOOL ok = ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr);
    write(STD_OUTPUT_HANDLE, ok && got == 0 ? "end of data" : "not at end");
    return 0;
  }
  if (mode == L"args") {
    // The standard splitting of this process's own command line.
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 2; i < count; ++i) write(STD_OUTPUT_HANDLE, "[" + utf8(split[i]) + "]");
    LocalFree(split);
    return 0;
  }
  if (mode == L"holder") {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                   &process);
    write(STD_OUTPUT_HANDLE, "started");
    return 0;
  }
  if (mode == L"sleep") {
    Sleep(60000);
    return 0;
  }
  return 99;
}
