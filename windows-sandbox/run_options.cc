/*
 * Scans the run arguments left to right, taking the next word as the value of each of four flags,
 * and stops at the first "--". It then checks the required fields. The first problem found becomes
 * the only failure message.
 */
#include "windows-sandbox/run_options.h"

#include "windows-sandbox/quote.h"

namespace tarnwick::sandbox {

ParsedRun parseRun(const std::vector<std::string>& arguments) {
  ParsedRun parsed;
  runOptions& o = parsed.options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      // Everything after "--" belongs to the child, even words that look like flags.
      o.childArgs.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
      break;
    }
    if (argument == "--cwd" || argument == "--read" || argument == "--write" ||
        argument == "--network") {
      if (i + 1 == arguments.size()) {
        parsed.failure = argument + " needs a value";
        return parsed;
      }
      const std::string& value = arguments[++i];
      if (argument == "--cwd") {
        o.cwd = value;
      } else if (argument == "--read") {
        o.readDirs.push_back(value);
      } else if (argument == "--write") {
        o.writeDirs.push_back(value);
      } else {
        // A repeated --cwd or --network keeps the last value; --read and --write accumulate.
        o.network = value;
      }
      continue;
    }
    parsed.failure = "unknown flag " + quote(argument);
    return parsed;
  }
  // Checked in this order, so a missing --cwd is reported before an empty command or a bad network
  // value.
  if (o.cwd.empty()) {
    parsed.failure = "--cwd is required";
  } else if (o.childArgs.empty()) {
    parsed.failure = "nothing to run after --";
  } else if (o.network != "none" && o.network != "all") {
    parsed.failure = "--network must be none or all";
  }
  return parsed;
}

}  // namespace tarnwick::sandbox
