/*
 * Checks parseRun by turning each result into one comparable line with describe and matching it
 * against the expected text. A failing parse prints only its message, and a successful one prints
 * every option in order, so a single table covers both outcomes. The cases fix the failure
 * messages, the order in which problems are found, how repeated flags combine, and that a flag's
 * value is taken as given.
 */
#include "windows-sandbox/run_options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tarnwick::sandbox {
namespace {

using Args = std::vector<std::string>;

// The options as one comparable line, or the failure.
std::string describe(const ParsedRun& parsed) {
  // A failure hides the options entirely, so a failing case compares only its message.
  if (parsed.failure) return "fail: " + *parsed.failure;
  const runOptions& o = parsed.options;
  std::ostringstream out;
  out << "cwd=" << o.cwd << " write=";
  // Each folder is bracketed so that empty or repeated entries stay visible: two "--write w1" give
  // "[w1][w1]".
  for (const auto& d : o.writeDirs) out << "[" << d << "]";
  out << " read=";
  for (const auto& d : o.readDirs) out << "[" << d << "]";
  out << " network=" << o.network << " child=";
  for (const auto& a : o.childArgs) out << "[" << a << "]";
  return out.str();
}

// The table pins the order of checks. Problems found while walking the arguments come first, so
// "bogus --cwd" fails on "bogus" and not on the missing value. The required --cwd, the command
// after "--" and the network mode are checked after that. A value is taken even when it looks like
// a flag, so "--read --network" reads "--network". A repeated --cwd keeps the last value.
TEST(ParseRun, OptionsAndTheirFailures) {
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"--cwd", "C:\\w", "--", "cmd", "/c", "dir"},
       "cwd=C:\\w write= read= network=all child=[cmd][/c][dir]"},
      {{"--cwd"}, "fail: --cwd needs a value"},
      {{"--cwd", "C:\\w", "--read"}, "fail: --read needs a value"},
      {{"--cwd", "C:\\w", "--write"}, "fail: --write needs a value"},
      {{"--cwd", "C:\\w", "--network"}, "fail: --network needs a value"},
      {{"--cwd", "C:\\w", "cmd"}, "fail: unknown flag \"cmd\""},
      {{"--cwd=C:\\w", "--", "cmd"}, "fail: unknown flag \"--cwd=C:\\\\w\""},
      {{"--CWD", "x"}, "fail: unknown flag \"--CWD\""},
      {{"-"}, "fail: unknown flag \"-\""},
      {{""}, "fail: unknown flag \"\""},
      {{"--cwd", "C:\\w", "--"}, "fail: nothing to run after --"},
      {{"--cwd", "C:\\w"}, "fail: nothing to run after --"},
      {{"--network", "none", "--", "cmd"}, "fail: --cwd is required"},
      {{"--cwd", "", "--", "cmd"}, "fail: --cwd is required"},
      {{"--cwd", "C:\\w", "--network", "NONE", "--", "cmd"}, "fail: --network must be none or all"},
      {{"bogus", "--cwd"}, "fail: unknown flag \"bogus\""},  // The walk fails before the checks.
      {{"--cwd", "a", "--cwd", "b", "--", "x"}, "cwd=b write= read= network=all child=[x]"},
      {{"--cwd", "--", "--", "x"}, "cwd=-- write= read= network=all child=[x]"},
      {{"--cwd", "a", "--", "--write", "b"}, "cwd=a write= read= network=all child=[--write][b]"},
      {{"--cwd", "a", "--write", "w1", "--read", "r", "--write", "w1", "--network", "none", "--",
        "x"},
       "cwd=a write=[w1][w1] read=[r] network=none child=[x]"},
      {{"--cwd", "a", "--read", "--network", "--", "x"},
       "cwd=a write= read=[--network] network=all child=[x]"},
  };
  for (const auto& [arguments, expected] : cases) {
    // parseRun's result goes through describe, so a mismatch shows both lines.
    EXPECT_EQ(describe(parseRun(arguments)), expected);
  }
}

}  // namespace
}  // namespace tarnwick::sandbox
