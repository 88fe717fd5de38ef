// The launcher as a whole: arguments in, exit status out.
#pragma once

#include <cstdint>

namespace tarnwick::sandbox {

// Runs the command that the process arguments name and returns the exit
// status; the commands' own output goes to the standard handles.
uint32_t launch(int argc, wchar_t** argv);

}  // namespace tarnwick::sandbox
