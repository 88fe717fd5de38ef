// The scanner as the host runs it: command words, option failures and the
// envelope of its events, read from a real process.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vision/tests/scanner_run.h"

namespace tarnwick::vision::testing {
namespace {

const std::string kUsage =
    "usage: tarnwick-vision (scan-image | scan-pdf) <path|-> [--words] [--fast] "
    "[--sensitive-only] [--languages ko-KR,en-US]";

std::set<std::string> keysOf(const nlohmann::json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// Runs the scanner and expects exactly one "error" event with message, exit
// status 1 and nothing on standard error.
void expectFailure(const std::vector<std::string>& arguments, const std::string& message) {
  const ScannerRun run = runScanner(arguments);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.lines().size(), 1u) << run.out;
  EXPECT_EQ(run.out.back(), '\n');
  const std::vector<nlohmann::json> events = run.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(keysOf(events[0]), (std::set<std::string>{"event", "message"}));
  EXPECT_EQ(events[0]["event"], "error");
  EXPECT_EQ(events[0]["message"], message);
}

TEST(Scanner, UsageFailures) {
  const std::vector<std::vector<std::string>> commandLines = {
      {},
      {""},
      {"Scan-image", "a.png"},
      {"SCAN-PDF", "a.pdf"},
      {" scan-image", "a.png"},
      {"scan-image ", "a.png"},
      {"scan-images", "a.png"},
      {"scan", "a.png"},
      {"help"},
      {"--help"},
      // Nothing after an unknown command word is looked at.
      {"scan-text", "--bogus"},
      {"scan-text", "--scale", "9"},
  };
  for (const auto& arguments : commandLines) {
    SCOPED_TRACE(arguments.empty() ? "(none)" : arguments[0]);
    expectFailure(arguments, kUsage);
  }
  EXPECT_EQ(kUsage.size(), 119u);
}

TEST(Scanner, OptionFailures) {
  expectFailure({"scan-pdf"}, "missing path");
  expectFailure({"scan-image", "--words", "--fast"}, "missing path");
  expectFailure({"scan-image", "--bogus"}, "unknown option --bogus");
  expectFailure({"scan-pdf", "a.pdf", "--"}, "unknown option --");
  expectFailure({"scan-pdf", "--x=y", "a.pdf"}, "unknown option --x=y");
  expectFailure({"scan-image", "--scale"}, "missing value for --scale");
  expectFailure({"scan-image", "a.png", "--languages"}, "missing value for --languages");
  expectFailure({"scan-pdf", "a.pdf", "--pages"}, "missing value for --pages");
  expectFailure({"scan-pdf", "a.pdf", "--max-pages"}, "missing value for --max-pages");
  expectFailure({"scan-pdf", "a.pdf", "--max-pages", "0"}, "invalid --max-pages");
  expectFailure({"scan-pdf", "a.pdf", "--max-pages", "9223372036854775808"}, "invalid --max-pages");
  expectFailure({"scan-image", "a.png", "--scale", "1e-400"}, "invalid --scale");
  expectFailure({"scan-image", "a.png", "--scale", "nan"}, "invalid --scale");
}

TEST(Scanner, MessagesAreEscapedOnOneLine) {
  const ScannerRun run = runScanner({"scan-image", "a.png", "--a/b\nc"});
  EXPECT_EQ(run.out, "{\"event\":\"error\",\"message\":\"unknown option --a\\/b\\nc\"}\n");
  // Invalid UTF-8 in an argument reads as U+FFFD.
  expectFailure({"scan-image", "--\xFF"}, "unknown option --\xEF\xBF\xBD");
  // Korean is written as itself.
  const ScannerRun korean = runScanner({"scan-image", "--\xED\x95\x9C"});
  EXPECT_NE(korean.out.find("--\xED\x95\x9C"), std::string::npos) << korean.out;
}

TEST(Scanner, ValidCommandLinesReachTheInput) {
  // Every option taken, the scan looks for its input: here there is none.
  expectFailure({"scan-image", "-"}, "cannot read image");
  expectFailure({"scan-image", "-\xCC\xB8-x"}, "cannot read image");
  expectFailure(
      {"scan-pdf", "a.pdf", "--pages", "3,0,x", "--max-pages", "+7", "--scale",
       "6.0000000000000001", "--languages", ",,", "--words", "--fast", "--sensitive-only"},
      "cannot read pdf");
}

}  // namespace
}  // namespace tarnwick::vision::testing
