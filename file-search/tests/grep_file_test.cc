// One file of a content search: which files are read, how matches are
// grouped into numbered lines, and how each line is shown.
#include "file-search/grep_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/tests/printable.h"
#include "file-search/cregex/parser.h"
#include "file-search/cregex/regex.h"
#include "file-search/tests/fixture_tree.h"

namespace tarnwick::search {
namespace {

#define FFFD "\xEF\xBF\xBD"
#define ELLIPSIS "\xE2\x80\xA6"

using namespace std::string_view_literals;
using ::tarnwick::testing::printable;
using testing::FixtureTree;
using Offsets = std::vector<int64_t>;
using ByteRanges = std::vector<std::array<size_t, 2>>;
using Described = std::vector<std::string>;

constexpr int64_t kMaxPerFile = std::numeric_limits<int64_t>::max();

// A line as 3:"text"[0,3][4,7], with the text's bytes made printable.
std::string describe(const textMatch& m) {
  std::string out = std::to_string(m.line) + ":\"" + printable(m.text) + "\"";
  for (const utf16Range& r : m.ranges) {
    out += "[" + std::to_string(r[0]) + "," + std::to_string(r[1]) + "]";
  }
  return out;
}

Described describe(const std::vector<textMatch>& lines) {
  Described out;
  for (const textMatch& m : lines) out.push_back(describe(m));
  return out;
}

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The pattern as the content search compiles a case-sensitive query.
cregex::Regex compiled(std::string_view pattern) {
  cregex::CompileResult result = cregex::Compile(pattern, cregex::kMultiLine | cregex::kUnicode);
  if (!result.regex) {
    ADD_FAILURE() << "pattern " << pattern << " failed:\n" << result.error;
    return *cregex::Compile("(?:)", cregex::kMultiLine | cregex::kUnicode).regex;
  }
  return *result.regex;
}

// ---------------------------------------------------------------------------
// One line shown

struct SnippetCase {
  const char* label;
  std::string line;
  ByteRanges ranges;
  textMatch expected;
};

TEST(Snippet, ShowsTheLineAroundItsMatches) {
  const std::string dots300 = std::string(200, '.') + "match" + std::string(95, '.');
  const std::string dots1000(1000, '.');
  const std::string dots240(240, '.');
  const std::string eAcute = "\xC3\xA9";
  // é 100 times, then y and x, then z 300 times: 60 bytes before x falls in
  // the middle of an é.
  const std::string cutInsideAtStart = repeat(eAcute, 100) + "yx" + std::string(300, 'z');
  // x, then é 300 times: byte 240 is the middle of an é.
  const std::string cutInsideAtEnd = "x" + repeat(eAcute, 300);
  const std::vector<SnippetCase> cases = {
      {"whole line", "foo", {{0, 3}}, {1, "foo", {{0, 3}}}},
      {"line number kept", "foo", {{0, 3}}, {987654321012, "foo", {{0, 3}}}},
      {"two matches", "foo bar foo", {{0, 3}, {8, 11}}, {2, "foo bar foo", {{0, 3}, {8, 11}}}},
      // Blanks and tabs before the first match are dropped, no others.
      {"leading blanks", "    foo", {{4, 7}}, {3, "foo", {{0, 3}}}},
      {"leading blanks and tabs", "\t \tfoo  ", {{3, 6}}, {4, "foo  ", {{0, 3}}}},
      {"blanks between matches", "  a  b", {{2, 3}, {5, 6}}, {5, "a  b", {{0, 1}, {3, 4}}}},
      {"match starts in the blanks", "    foo", {{2, 7}}, {6, "  foo", {{0, 5}}}},
      {"no ranges", "  abc ", {}, {7, "abc ", {}}},
      {"empty range kept the blank before it", "  abc", {{1, 1}}, {8, " abc", {}}},
      {"empty line", "", {{0, 0}}, {9, "", {}}},
      // One carriage return at the end is not shown.
      {"carriage return", "foo\r", {{0, 3}}, {10, "foo", {{0, 3}}}},
      {"one carriage return only", "foo\r\r", {{0, 3}}, {11, "foo\r", {{0, 3}}}},
      {"carriage return inside", "a\rb", {{2, 3}}, {12, "a\rb", {{2, 3}}}},
      {"match on the carriage return", "a\r", {{1, 2}}, {13, "a", {}}},
      {"match runs into the carriage return", "ab\r", {{1, 3}}, {14, "ab", {{1, 2}}}},
      {"only a carriage return", "\r", {{0, 1}}, {15, "", {}}},
      // Offsets count UTF-16 units of the text as shown.
      {"four-byte character", "\xF0\x9F\x98\x80x", {{4, 5}}, {16, "\xF0\x9F\x98\x80x", {{2, 3}}}},
      {"two matches after characters",
       "\xC3\xA9\xF0\x9F\x98\x80x\xE2\x80\xA6y",
       {{6, 7}, {10, 11}},
       {17, "\xC3\xA9\xF0\x9F\x98\x80x\xE2\x80\xA6y", {{3, 4}, {5, 6}}}},
      {"invalid byte",
       "a\xFF"
       "b",
       {{2, 3}},
       {18, "a" FFFD "b", {{2, 3}}}},
      {"run of invalid bytes",
       "a\xFF\xFE"
       "b",
       {{3, 4}},
       {19, "a" FFFD "b", {{2, 3}}}},
      {"run split by a match",
       "a\xFF\xFE"
       "b",
       {{2, 4}},
       {20, "a" FFFD FFFD "b", {{2, 4}}}},
      // Long lines: at most 240 bytes, at most 60 of them before the match.
      {"300 bytes, match at 200",
       dots300,
       {{200, 205}},
       {21, ELLIPSIS + dots300.substr(140), {{61, 66}}}},
      {"1000 bytes, second match beyond the window",
       dots1000,
       {{10, 15}, {900, 905}},
       {22, dots1000.substr(0, 240) + ELLIPSIS, {{10, 15}}}},
      {"match runs past the window", dots1000, {{10, 300}}, {23, dots240 + ELLIPSIS, {{10, 240}}}},
      {"exactly 240 bytes", dots240, {{239, 240}}, {24, dots240, {{239, 240}}}},
      {"241 bytes", dots240 + "x", {{0, 1}}, {25, dots240 + ELLIPSIS, {{0, 1}}}},
      {"240 bytes after the blanks", "  " + dots240, {{2, 3}}, {26, dots240, {{0, 1}}}},
      {"240 bytes before the carriage return", dots240 + "\r", {{0, 1}}, {27, dots240, {{0, 1}}}},
      {"60 bytes before the match", dots1000, {{60, 61}}, {28, dots240 + ELLIPSIS, {{60, 61}}}},
      {"61 bytes before the match",
       dots1000,
       {{61, 62}},
       {29, ELLIPSIS + dots240 + ELLIPSIS, {{61, 62}}}},
      {"cut at the start never splits a character",
       cutInsideAtStart,
       {{201, 202}},
       {30, ELLIPSIS + repeat(eAcute, 29) + "yx" + std::string(180, 'z') + ELLIPSIS, {{31, 32}}}},
      {"cut at the end never splits a character",
       cutInsideAtEnd,
       {{0, 1}},
       {31, "x" + repeat(eAcute, 119) + ELLIPSIS, {{0, 1}}}},
  };
  for (const SnippetCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(describe(snippet(c.line, c.ranges, c.expected.line)), describe(c.expected));
  }
}

// ---------------------------------------------------------------------------
// Matches grouped by line

struct LinesCase {
  const char* label;
  std::string data;
  Offsets offsets;
  int64_t mostLines;
  std::vector<textMatch> expected;
};

TEST(LinesOf, GroupsMatchesIntoNumberedLines) {
  const std::vector<LinesCase> cases = {
      {"no matches", "foo", {}, 5, {}},
      {"first line", "foo", {0, 3}, 5, {{1, "foo", {{0, 3}}}}},
      {"after two line feeds", "a\nb\nfoo", {4, 7}, 5, {{3, "foo", {{0, 3}}}}},
      {"after an empty first line", "\nfoo\n", {1, 4}, 5, {{2, "foo", {{0, 3}}}}},
      {"empty lines between",
       "a\n\n\nb",
       {0, 1, 4, 5},
       5,
       {{1, "a", {{0, 1}}}, {4, "b", {{0, 1}}}}},
      {"two matches on a line", "foo foo\nx", {0, 3, 4, 7}, 5, {{1, "foo foo", {{0, 3}, {4, 7}}}}},
      {"carriage return and line feed",
       "x\r\nfoo\r\nfoo",
       {3, 6, 8, 11},
       5,
       {{2, "foo", {{0, 3}}}, {3, "foo", {{0, 3}}}}},
      // A match is cut at the end of the line it starts in.
      {"match across a line feed", "abc\ndef", {1, 6}, 5, {{1, "abc", {{1, 3}}}}},
      {"match across line feeds, later match",
       "ab\ncd\nef\ngh",
       {1, 7, 10, 11},
       5,
       {{1, "ab", {{1, 2}}}, {4, "gh", {{1, 2}}}}},
      {"next line reported for its own match",
       "abc\ndef",
       {1, 5, 5, 6},
       5,
       {{1, "abc", {{1, 3}}}, {2, "def", {{1, 2}}}}},
      // A match at a line feed belongs to the line that the line feed ends.
      {"empty match at a line feed", "ab\ncd", {2, 2}, 5, {{1, "ab", {}}}},
      {"match that starts at a line feed", "ab\ncd", {2, 4}, 5, {{1, "ab", {}}}},
      // What a lone "$" finds: the empty last line is one more than the
      // number of line feeds.
      {"empty matches before line feeds and at the end",
       "a\nb\n",
       {1, 1, 3, 3, 4, 4},
       5,
       {{1, "a", {}}, {2, "b", {}}, {3, "", {}}}},
      // At most mostLines lines; a line that is full keeps its matches.
      {"most lines", "a\nb\nc", {0, 1, 2, 3, 4, 5}, 2, {{1, "a", {{0, 1}}}, {2, "b", {{0, 1}}}}},
      {"no lines asked for", "a\nb\nc", {0, 1, 4, 5}, 0, {}},
      {"one line with all its matches",
       "aa\nb",
       {0, 1, 1, 2, 3, 4},
       1,
       {{1, "aa", {{0, 1}, {1, 2}}}}},
      {"lines are shown as snippets", "1\n    foo\r\n", {6, 9}, 5, {{2, "foo", {{0, 3}}}}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(describe(linesOf(c.data, c.offsets, c.mostLines)), describe(c.expected));
  }
}

// Line feeds are counted a word at a time: every alignment and run length of
// them must come out the same as one by one.
TEST(LinesOf, NumbersLinesAfterAnyRunOfLineFeeds) {
  std::string text;
  std::vector<int64_t> offsets;
  std::vector<int64_t> expectedLines;
  int64_t line = 1;
  for (int i = 0; i < 60; ++i) {
    text += std::string(static_cast<size_t>(i % 11), 'a') + "X";
    offsets.push_back(static_cast<int64_t>(text.size()) - 1);
    offsets.push_back(static_cast<int64_t>(text.size()));
    expectedLines.push_back(line);
    const int feeds = i % 4 == 3 ? 9 : 1 + i % 3;
    text += std::string(static_cast<size_t>(feeds), '\n');
    line += feeds;
  }
  std::vector<int64_t> gotLines;
  for (const textMatch& m : linesOf(text, offsets, 100)) gotLines.push_back(m.line);
  EXPECT_EQ(gotLines, expectedLines);
}

// ---------------------------------------------------------------------------
// Reading one file

// Files at the edges of the size limit and of the binary test. Built once.
struct EdgeFiles {
  FixtureTree tree{"tarnwick-grep-file"};
  EdgeFiles() {
    auto sized = [](size_t size) { return "needle\n" + std::string(size - 7, 'a'); };
    tree.file("empty.txt");
    tree.file("one-byte.txt", "n");
    tree.file("largest.txt", sized(static_cast<size_t>(kMaxFileBytes)));
    tree.file("too-large.txt", sized(static_cast<size_t>(kMaxFileBytes) + 1));
    // "needle", a line of a's with a zero byte at its end, "needle".
    auto zeroAt = [](size_t offset) {
      return "needle\n" + std::string(offset - 7, 'a') + std::string(1, '\0') + "\nneedle\n";
    };
    tree.file("zero-at-0.txt", "\0needle\n"sv);
    tree.file("zero-at-8191.txt", zeroAt(8191));
    tree.file("zero-at-8192.txt", zeroAt(8192));
    tree.file("zero-at-100000.txt", zeroAt(100000));
    tree.file("zero-at-end.txt", "needle\0"sv);
    tree.folder("folder.txt");
  }
};

const EdgeFiles& edgeFiles() {
  static const EdgeFiles files;
  return files;
}

TEST(GrepFile, ReadsOnlyNonEmptyFilesUpTo4MiBWithoutAZeroByteUpFront) {
  const FixtureTree& tree = edgeFiles().tree;
  const cregex::Regex pattern = compiled("n(eedle)?");
  const Described twoNeedles = {"1:\"needle\"[0,6]", "3:\"needle\"[0,6]"};
  const std::vector<std::pair<std::string, Described>> cases = {
      {"empty.txt", {}},
      {"one-byte.txt", {"1:\"n\"[0,1]"}},
      {"largest.txt", {"1:\"needle\"[0,6]"}},
      {"too-large.txt", {}},
      {"zero-at-0.txt", {}},
      {"zero-at-8191.txt", {}},
      {"zero-at-8192.txt", twoNeedles},
      {"zero-at-100000.txt", twoNeedles},
      {"zero-at-end.txt", {}},
      {"missing.txt", {}},
      {"folder.txt", {}},  // Opens, but not a byte can be read.
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    readBuffer buffer;
    EXPECT_EQ(describe(grepFile(tree.path(name).c_str(), pattern, 5, buffer)), expected);
  }
}

// A named pipe or a device found where the listing saw a file is passed over
// at once: opening it never waits for a writer.
TEST(GrepFile, NamedPipeIsPassedOverWithoutWaiting) {
  FixtureTree tree("tarnwick-fifo");
  const std::string fifo = tree.path("pipe.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const cregex::Regex pattern = compiled("x");
  // In a child of its own, so that a read that blocks cannot hang the tests.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    readBuffer buffer;
    const bool none = grepFile(fifo.c_str(), pattern, 5, buffer).empty() &&
                      grepFile("/dev/zero", pattern, 5, buffer).empty();
    _exit(none ? 0 : 1);
  }
  int status = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > giveUp) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "grepFile waited on a named pipe";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(GrepFile, BufferIsReusedAndOnlyGrows) {
  FixtureTree tree("tarnwick-grep-file");
  tree.file("small.txt", "a needle\n");
  tree.file("big.txt", std::string(50'000, 'a') + "needle" + std::string(49'994, 'a'));
  tree.file("short.txt", "abc");
  const cregex::Regex pattern = compiled("needle");

  readBuffer buffer(65536);
  const char* const first = buffer.data();
  EXPECT_EQ(describe(grepFile(tree.path("small.txt").c_str(), pattern, 5, buffer)),
            Described{"1:\"a needle\"[2,8]"});
  EXPECT_EQ(buffer.data(), first) << "a file that fits is read into the same buffer";
  EXPECT_GE(buffer.capacity(), 65536u);

  EXPECT_EQ(grepFile(tree.path("big.txt").c_str(), pattern, 5, buffer).size(), 1u);
  EXPECT_GE(buffer.capacity(), 100'000u);
  const char* const grown = buffer.data();
  const size_t grownCapacity = buffer.capacity();

  // Only the bytes of the file read last are searched, not what the buffer
  // still holds of the big one.
  EXPECT_EQ(describe(grepFile(tree.path("short.txt").c_str(), pattern, 5, buffer)), Described{});
  EXPECT_EQ(buffer.data(), grown);
  EXPECT_EQ(buffer.capacity(), grownCapacity);
  EXPECT_EQ(describe(grepFile(tree.path("missing.txt").c_str(), pattern, 5, buffer)), Described{});
  EXPECT_EQ(buffer.data(), grown);
  EXPECT_EQ(buffer.capacity(), grownCapacity);
}

struct FileCase {
  const char* label;
  std::string content;
  std::string pattern;
  int64_t perFile;
  Described expected;
};

TEST(GrepFile, ReportsTheFirstMatchedLines) {
  const std::string xs(20, 'x');
  std::string sixteenRanges;
  for (int i = 0; i < 16; ++i) {
    sixteenRanges += "[" + std::to_string(i) + "," + std::to_string(i + 1) + "]";
  }
  const std::vector<FileCase> cases = {
      {"no match", "bar\n", "foo", 5, {}},
      {"line numbers, two matches on a line, carriage return",
       "foo\nbar\nfoo bar foo\r\n",
       "foo",
       5,
       {"1:\"foo\"[0,3]", "3:\"foo bar foo\"[0,3][8,11]"}},
      {"leading blanks", "    foo\n", "foo", 5, {"1:\"foo\"[0,3]"}},
      {"perFile lines at most", "x\nx\nx\nx\nx\n", "x", 2, {"1:\"x\"[0,1]", "2:\"x\"[0,1]"}},
      {"perFile 1", "x\nx\n", "x", 1, {"1:\"x\"[0,1]"}},
      // 8 matches a line are asked for: a crowded first line takes them all.
      {"crowded first line", xs + "\nx\n", "x", 2, {"1:\"" + xs + "\"" + sixteenRanges}},
      {"match across a line feed", "abc\ndef\n", "c\nd", 5, {"1:\"abc\"[2,3]"}},
      {"lone dollar, empty last line", "a\nb\n", "$", 5, {"1:\"a\"", "2:\"b\"", "3:\"\""}},
      {"lone dollar, no last line feed", "a\nb", "$", 5, {"1:\"a\"", "2:\"b\""}},
      // CRLF mode: ^ and $ at the ends of Windows lines, never inside \r\n.
      {"CRLF file, CRLF mode",
       "foo\r\nfoo bar\r\nfoo\r\n",
       "(?R)^foo$",
       5,
       {"1:\"foo\"[0,3]", "3:\"foo\"[0,3]"}},
      {"CRLF file, plain $", "foo\r\nbar\r\nfoo\n", "^foo$", 5, {"3:\"foo\"[0,3]"}},
      {"CRLF mode, a line ending in \\r alone",
       "x\rfoo\r\n",
       "(?R)^foo$",
       5,
       {"1:\"x\\x0Dfoo\"[2,5]"}},
      {"huge perFile", "x\ny\nx\n", "x", kMaxPerFile, {"1:\"x\"[0,1]", "3:\"x\"[0,1]"}},
      {"perFile whose eightfold overflows",
       "x\ny\nx\n",
       "x",
       kMaxPerFile / 8 + 1,
       {"1:\"x\"[0,1]", "3:\"x\"[0,1]"}},
  };
  FixtureTree tree("tarnwick-grep-file");
  int n = 0;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "case-" + std::to_string(n++) + ".txt";
    tree.file(name, c.content);
    readBuffer buffer;
    EXPECT_EQ(describe(grepFile(tree.path(name).c_str(), compiled(c.pattern), c.perFile, buffer)),
              c.expected);
  }
}

TEST(GrepFile, LinesAreCappedWhateverPerFileAsks) {
  FixtureTree tree("tarnwick-grep-file");
  tree.file("many.txt", repeat("x\n", static_cast<size_t>(kMaxLinesPerFile) + 5));
  const cregex::Regex pattern = compiled("x");
  for (const int64_t perFile : {kMaxLinesPerFile + 1, kMaxPerFile / 8 + 1, kMaxPerFile}) {
    SCOPED_TRACE(perFile);
    readBuffer buffer;
    const std::vector<textMatch> lines =
        grepFile(tree.path("many.txt").c_str(), pattern, perFile, buffer);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kMaxLinesPerFile));
    EXPECT_EQ(describe(lines.front()), "1:\"x\"[0,1]");
    EXPECT_EQ(describe(lines.back()), std::to_string(kMaxLinesPerFile) + ":\"x\"[0,1]");
  }
  // Up to the cap, perFile counts.
  readBuffer buffer;
  EXPECT_EQ(grepFile(tree.path("many.txt").c_str(), pattern, kMaxLinesPerFile - 1, buffer).size(),
            static_cast<size_t>(kMaxLinesPerFile - 1));
}

}  // namespace
}  // namespace tarnwick::search
