// Running a program found through the search path and collecting what it
// writes: how the launcher asks the network isolation tool.
#pragma once

#include <string>
#include <vector>

#include "windows-sandbox/dispatch.h"

namespace tarnwick::sandbox {

struct ToolOutput {
  std::string output;  // Standard output and standard error together, as written.
  Failure failure;
};

// Finds name through PATH (with the extensions of PATHEXT, by default .com
// .exe .bat .cmd), never from the current folder alone, runs it with
// arguments and NUL as standard input, and waits for it. Not found, not
// started, or a non-zero exit status is a failure:
//   exec: "<name>": executable file not found in %PATH%
//   exec: "<name>": cannot run executable found relative to current directory
//   exit status <n>
ToolOutput runTool(const std::wstring& name, const std::vector<std::string>& arguments);

}  // namespace tarnwick::sandbox
