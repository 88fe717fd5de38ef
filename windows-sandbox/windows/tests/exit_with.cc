// Exits with the 32-bit code given in decimal: a child for checking that
// whole exit codes are seen.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  ExitProcess(argc > 1 ? static_cast<UINT>(std::wcstoul(argv[1], nullptr, 10)) : 0);
}
