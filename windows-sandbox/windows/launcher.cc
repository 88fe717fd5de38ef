/*
 * Connects the process to dispatch. The wide arguments are converted to UTF-8, and an Output
 * writes raw bytes to the standard handles. A Commands implementation forwards each command to its
 * Windows function. dispatch picks the command, reports through these two objects and returns the
 * exit status.
 */
#include "windows-sandbox/windows/launcher.h"

#include <windows.h>

#include <string>
#include <vector>

#include "windows-sandbox/dispatch.h"
#include "windows-sandbox/windows/acl_windows.h"
#include "windows-sandbox/windows/container_windows.h"
#include "windows-sandbox/windows/loopback_windows.h"
#include "windows-sandbox/windows/run_windows.h"
#include "windows-sandbox/windows/windows_error.h"

namespace tarnwick::sandbox {
namespace {

// Writes to the process's standard handles as they are: bytes, no line-end
// translation. A failed write is ignored.
class StandardHandles final : public Output {
 public:
  void standardOutput(std::string_view bytes) override { write(STD_OUTPUT_HANDLE, bytes); }
  void standardError(std::string_view bytes) override { write(STD_ERROR_HANDLE, bytes); }

 private:
  static void write(DWORD which, std::string_view bytes) {
    const HANDLE handle = GetStdHandle(which);
    // With no standard handle attached, output is dropped.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    // One call per chunk: a partial write is not retried.
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
};

// The commands on Windows.
class WindowsCommands final : public Commands {
 public:
  RunResult run(const std::vector<std::string>& arguments) override {
    return sandbox::run(arguments);
  }
  Failure grant(const std::vector<std::string>& arguments) override {
    return grantCommand(arguments);
  }
  Failure revoke(const std::vector<std::string>& arguments) override {
    return revokeCommand(arguments);
  }
  SidResult sid() override {
    TextOrFailure text = containerSidString();
    // The text and the failure are moved into the result unchanged.
    return {std::move(text.text), std::move(text.failure)};
  }
  ExemptResult loopbackExempt() override { return sandbox::loopbackExempt(); }
  Failure setupLoopback() override { return sandbox::setupLoopback(); }
};

}  // namespace

uint32_t launch(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  // Index 0, the program path, is skipped, so only the command word and its arguments reach
  // dispatch.
  for (int i = 1; i < argc; ++i) arguments.push_back(utf8Of(argv[i]));
  StandardHandles out;
  WindowsCommands commands;
  // This return value is what wmain passes to ExitProcess.
  return dispatch(arguments, commands, out);
}

}  // namespace tarnwick::sandbox
