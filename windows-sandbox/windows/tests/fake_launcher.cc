// The launcher over the fake system of the tests, so that "run" can be
// followed under Wine, which has no AppContainer: the command runs
// unconfined. For the tests only; the shipped program has no such mode.
#include <windows.h>

#include "windows-sandbox/windows/launcher.h"
#include "windows-sandbox/windows/tests/fake_system.h"

int wmain(int argc, wchar_t** argv) {
  static tarnwick::sandbox::testing::FakeSystem fake;
  tarnwick::sandbox::replaceSystemForTests(&fake);
  ExitProcess(tarnwick::sandbox::launch(argc, argv));
}
