// The Windows command line of the confined process.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::sandbox {

// childArgs (the program, then its arguments) joined into one command line
// that the standard Windows argument splitting takes apart into exactly
// those arguments. The program name is put in double quotes (with any double
// quote in it left out) when it is empty, holds a byte of 0x20 or less, or
// begins with a double quote; each argument after it follows one blank,
// quoted when it holds a blank or a tab, with quotes and the backslashes
// before them escaped.
std::string composeCommandLine(const std::vector<std::string>& childArgs);

}  // namespace tarnwick::sandbox
