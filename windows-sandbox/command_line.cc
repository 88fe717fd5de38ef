/*
 * Builds one Windows command line from a program and its arguments. The program name gets its own
 * lighter quoting. Each later argument is escaped so that the standard splitting returns it
 * unchanged, joined by single blanks.
 */
#include "windows-sandbox/command_line.h"

#include <algorithm>

namespace tarnwick::sandbox {

namespace {

std::string programName(const std::string& name) {
  // Blanks, tabs and control bytes all lie at or below 0x20. Quotes are dropped rather than
  // escaped, so "quoted".exe becomes "quoted.exe", while a quote that is not first stays.
  const bool quote = name.empty() || name.front() == '"' ||
                     std::any_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
  if (!quote) return name;
  std::string out = "\"";
  for (char c : name) {
    if (c != '"') out.push_back(c);
  }
  return out + "\"";
}

std::string argument(const std::string& arg) {
  if (arg.empty()) return "\"\"";
  if (arg.find_first_of(" \t\"\\") == std::string::npos) return arg;
  const bool enclose = arg.find_first_of(" \t") != std::string::npos;
  std::string out = enclose ? "\"" : "";
  size_t backslashes = 0;  // The run of backslashes just written.
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      out.append(backslashes + 1, '\\');  // Doubles the run, and escapes the quote.
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    out.push_back(c);
  }
  if (enclose) {
    out.append(backslashes, '\\');  // A closing quote must not be escaped.
    out.push_back('"');
  }
  return out;
}

}  // namespace

std::string composeCommandLine(const std::vector<std::string>& childArgs) {
  if (childArgs.empty()) return {};
  std::string line = programName(childArgs.front());
  for (size_t i = 1; i < childArgs.size(); ++i) line += " " + argument(childArgs[i]);
  return line;
}

}  // namespace tarnwick::sandbox
