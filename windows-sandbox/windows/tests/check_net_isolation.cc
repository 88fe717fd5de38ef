// A stand-in for CheckNetIsolation.exe in the launcher's tests: writes the
// file named by TARNWICK_STANDIN_LISTING to standard output and exits with
// TARNWICK_STANDIN_STATUS (0 when unset). It checks that it was asked to
// list the exemptions.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || std::wstring(argv[1]) != L"LoopbackExempt" || std::wstring(argv[2]) != L"-s") {
    std::fputs("unexpected arguments\n", stderr);
    return 64;
  }
  if (const char* listing = std::getenv("TARNWICK_STANDIN_LISTING")) {
    if (FILE* file = std::fopen(listing, "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        std::fwrite(buffer, 1, n, stdout);
      std::fclose(file);
    }
  }
  std::fputs("Ok.\n", stderr);
  const char* status = std::getenv("TARNWICK_STANDIN_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}
