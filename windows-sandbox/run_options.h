// The options of "run": where and what the confined command runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::sandbox {

struct runOptions {
  std::string cwd;                     // The command's working folder (required).
  std::vector<std::string> writeDirs;  // Granted read, write, execute and delete.
  std::vector<std::string> readDirs;   // Granted read and execute.
  std::string network = "all";         // "none" or "all".
  std::vector<std::string> childArgs;  // The program and its arguments.
};

struct ParsedRun {
  runOptions options;
  std::optional<std::string> failure;  // The message when the options are wrong.
};

// Reads the arguments that follow "run". Every text is kept exactly as
// given. On success cwd is not empty, childArgs holds at least the program
// and network is "none" or "all".
ParsedRun parseRun(const std::vector<std::string>& arguments);

}  // namespace tarnwick::sandbox
