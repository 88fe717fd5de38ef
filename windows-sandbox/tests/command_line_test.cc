#include "windows-sandbox/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::sandbox {
namespace {

// The standard Windows splitting of the arguments after the program name:
// 2n backslashes before a quote are n and the quote toggles quoting; 2n+1
// are n and a literal quote; other backslashes are literal; "" inside quotes
// is a literal quote (as the C run time reads it).
std::vector<std::string> split(const std::string& line, size_t from) {
  std::vector<std::string> args;
  size_t i = from;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) return args;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg.push_back('"');
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg.push_back('"');
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')))
          arg.push_back(line[i++]);
      }
    }
    args.push_back(arg);
  }
}

TEST(ComposeCommandLine, ProgramNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cmd.exe", "cmd.exe"},
      {"C:\\Program Files\\x.exe", "\"C:\\Program Files\\x.exe\""},
      {"", "\"\""},
      {"\"quoted\".exe", "\"quoted.exe\""},
      {"a\"b", "a\"b"},  // A quote that is not first stays.
      {"tab\there", "\"tab\there\""},
      {"C:\\dir\\", "C:\\dir\\"},
  };
  for (const auto& [name, line] : cases) EXPECT_EQ(composeCommandLine({name}), line) << name;
}

TEST(ComposeCommandLine, ArgumentsSplitBackExactly) {
  const std::vector<std::string> args = {
      "plain",    "",         "two words",  "say \"hi\"", "C:\\dir\\",         "C:\\my dir\\",
      "a\\\\\"b", "\\\"",     "line\nfeed", "tab\tin",    "\\\\server\\share", "end\\\\",
      "\"",       "x y\\\\\\"};
  std::vector<std::string> childArgs{"prog.exe"};
  childArgs.insert(childArgs.end(), args.begin(), args.end());
  const std::string line = composeCommandLine(childArgs);
  EXPECT_EQ(split(line, std::string("prog.exe").size()), args) << line;
  EXPECT_NE(line.back(), ' ');
}

TEST(ComposeCommandLine, EscapingRules) {
  EXPECT_EQ(composeCommandLine({"p", "a b"}), "p \"a b\"");
  EXPECT_EQ(composeCommandLine({"p", "a\"b"}), "p a\\\"b");
  EXPECT_EQ(composeCommandLine({"p", "a\\\"b"}), "p a\\\\\\\"b");
  EXPECT_EQ(composeCommandLine({"p", "a b\\"}), "p \"a b\\\\\"");
  EXPECT_EQ(composeCommandLine({"p", "a\\b"}), "p a\\b");
  EXPECT_EQ(composeCommandLine({"p", "a\\"}), "p a\\");  // Not enclosed: stays single.
  EXPECT_EQ(composeCommandLine({"p", "x\ny"}), "p x\ny");
  EXPECT_EQ(composeCommandLine({"p", ""}), "p \"\"");
}

}  // namespace
}  // namespace tarnwick::sandbox
