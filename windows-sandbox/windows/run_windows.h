// "run": one command inside the container, its output relayed, its exit code
// passed on.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "windows-sandbox/dispatch.h"

namespace tarnwick::sandbox {

// Once the confined process has ended, how long the relays may still wait
// for output from processes it started before those are ended.
inline constexpr DWORD kRelayGraceMs = 2000;

// Runs the command that arguments (after "run") describe: 125 with a failure
// before the process exists, 126 with one from its creation on, else its
// exit code.
RunResult run(const std::vector<std::string>& arguments);

// Copies the pipe's read end to destination as data arrives, until its end
// or the first failure; closes the read end, then sets done.
void relayPipe(HANDLE readEnd, HANDLE destination, HANDLE done);

}  // namespace tarnwick::sandbox
