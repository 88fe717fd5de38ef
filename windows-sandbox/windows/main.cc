// tarnwick-sandbox: runs one command inside a Windows AppContainer, and
// manages the container's folder grants and loopback exemption. The command
// word and its arguments come from the command line; failures go to standard
// error as one line; the exit status is the command's, whole.
#include <windows.h>

#include "windows-sandbox/windows/launcher.h"

int wmain(int argc, wchar_t** argv) { ExitProcess(tarnwick::sandbox::launch(argc, argv)); }
