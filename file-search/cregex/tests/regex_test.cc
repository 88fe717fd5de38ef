// The engine as the content search uses it: compiling, failures with their
// exact texts, matching over arbitrary bytes, and the iteration rule.
#include "file-search/cregex/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tarnwick::cregex {
namespace {

using Offsets = std::vector<int64_t>;

constexpr uint32_t kSensitive = 34;  // Multi-line and Unicode.
constexpr uint32_t kInsensitive = 35;

Regex compileOrDie(const std::string& pattern, uint32_t flags = kSensitive) {
  CompileResult result = Compile(pattern, flags);
  if (!result.regex) {
    ADD_FAILURE() << "pattern " << pattern << " failed:\n" << result.error;
    return *Compile("(?:)", flags).regex;
  }
  return *result.regex;
}

std::string lastLine(const std::string& text) {
  const size_t feed = text.rfind('\n');
  return feed == std::string::npos ? text : text.substr(feed + 1);
}

struct MatchCase {
  std::string pattern;
  uint32_t flags;
  std::string subject;
  Offsets matches;  // All of them, as FindAll gives them.
};

class Matching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Matching, FindsExactlyTheseMatches) {
  const MatchCase& c = GetParam();
  const Regex regex = compileOrDie(c.pattern, c.flags);
  EXPECT_EQ(regex.FindAll(c.subject, 1000), c.matches);
  EXPECT_EQ(regex.IsMatch(c.subject), !c.matches.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, Matching,
    ::testing::Values(
        // Iteration and empty matches.
        MatchCase{"a*", kSensitive, "baaa", {0, 0, 1, 4}},
        MatchCase{"x*", kSensitive, "ab", {0, 0, 1, 1, 2, 2}},
        MatchCase{"a", kSensitive, "aaaa", {0, 1, 1, 2, 2, 3, 3, 4}},
        MatchCase{"", kSensitive, "", {0, 0}},
        MatchCase{"x*", kSensitive, "\xC3\xA9", {0, 0, 1, 1, 2, 2}},
        // Leftmost-first alternation, greedy and lazy repetition.
        MatchCase{"foo|foobar", kSensitive, "foobar", {0, 3}},
        MatchCase{"a+?", kSensitive, "aaa", {0, 1, 1, 2, 2, 3}},
        MatchCase{"(?U)a+", kSensitive, "aaa", {0, 1, 1, 2, 2, 3}},
        MatchCase{"(?U)a+?", kSensitive, "aaa", {0, 3}},
        MatchCase{"a{2}", kSensitive, "aaaaa", {0, 2, 2, 4}},
        MatchCase{"a{2,}", kSensitive, "aaaaa", {0, 5}},
        MatchCase{"a{1,2}", kSensitive, "aaa", {0, 2, 2, 3}},
        // Case folding: simple Unicode folding, only with flag 1 or (?i).
        MatchCase{"foo", kInsensitive, "FOO Foo foo", {0, 3, 4, 7, 8, 11}},
        MatchCase{"Foo", kSensitive, "foo", {}},
        MatchCase{"(?i)k", kSensitive, "K\xE2\x84\xAA", {0, 1, 1, 4}},
        MatchCase{"\xCF\x83", kInsensitive, "\xCE\xA3\xCF\x82", {0, 2, 2, 4}},
        MatchCase{"(?i:a)b", kSensitive, "Ab AB", {0, 2}},
        // "." is one whole character and no line feed unless (?s).
        MatchCase{".", kSensitive, "\xC3\xA9\n", {0, 2}},
        MatchCase{"(?s).", kSensitive, "a\n", {0, 1, 1, 2}},
        MatchCase{"a.c",
                  kSensitive,
                  "a\xFF"
                  "c a\xE2\x98\x83"
                  "c",
                  {4, 9}},
        // Anchors: multi-line by flag 2, \A and \z always at the ends.
        MatchCase{"^a", kSensitive, "a\na", {0, 1, 2, 3}},
        MatchCase{"a$", kSensitive, "a\na", {0, 1, 2, 3}}, MatchCase{"^a", 32, "a\na", {0, 1}},
        MatchCase{"\\Aa", kSensitive, "a\na", {0, 1}},
        MatchCase{"a\\z", kSensitive, "a\na", {2, 3}}, MatchCase{"^$", kSensitive, "a\n", {2, 2}},
        // CRLF mode with multi-line: ^ and $ at \r and \n, never inside \r\n.
        MatchCase{"(?R)^foo$", kSensitive, "\r\nfoo\r\n", {2, 5}},
        MatchCase{"(?R)^", kSensitive, "a\r\nb\rc\nd", {0, 0, 3, 3, 5, 5, 7, 7}},
        MatchCase{"(?R)$", kSensitive, "a\r\nb\rc\nd", {1, 1, 4, 4, 6, 6, 8, 8}},
        MatchCase{"(?R)^$", kSensitive, "\r\n\r\n", {0, 0, 2, 2, 4, 4}},
        MatchCase{"(?R)$", kSensitive, "a\r", {1, 1, 2, 2}},
        MatchCase{"^foo$", kSensitive, "\r\nfoo\r\n", {}},
        // Without multi-line mode ^ and $ are the ends of the text.
        MatchCase{"(?R)^a|a$", 32, "a\r\na\r\na", {0, 1, 6, 7}},
        // "." takes neither \r nor \n in CRLF mode, both with (?s).
        MatchCase{"(?R).", kSensitive, "a\r\n", {0, 1}},
        MatchCase{"(?sR).", kSensitive, "\r\n", {0, 1, 1, 2}},
        MatchCase{"(?-u:(?R).)", kSensitive, "\r\na", {2, 3}},
        // Age and the text-segmentation properties.
        MatchCase{"\\p{gcb=RI}+",
                  kSensitive,
                  "a\xF0\x9F\x87\xB0\xF0\x9F\x87\xB7"
                  "b",
                  {1, 9}},
        MatchCase{"\\P{age:3.0}", kSensitive, "a\xE2\x82\xBF", {1, 4}},
        MatchCase{"(?i)\\p{sb=Upper}+", kSensitive, "aB.", {0, 2}},
        // Switched on and off inside one pattern.
        MatchCase{"(?R:x$)|y$", kSensitive, "x\ry\r\ny\n", {0, 1, 5, 6}},
        MatchCase{"(?R)a$(?-R)\r$", kSensitive, "a\r\n", {0, 2}},
        // Unicode classes.
        MatchCase{"\\w+", kSensitive, "d\xC3\xA9j\xC3\xA0-vu_1", {0, 6, 7, 11}},
        MatchCase{"\\d", kSensitive, "\xD9\xA3x7", {0, 2, 3, 4}},
        MatchCase{"\\s",
                  kSensitive,
                  "a\xE3\x80\x80"
                  "b",
                  {1, 4}},
        MatchCase{"\\p{Greek}+", kSensitive, "abc \xCE\xBB\xCF\x8C\xCE\xB3", {4, 10}},
        MatchCase{"\\p{Hangul}", kSensitive, "x\xED\x95\x9C", {1, 4}},
        MatchCase{"\\pL", kSensitive, "1a", {1, 2}}, MatchCase{"\\PL", kSensitive, "1a", {0, 1}},
        MatchCase{"[\\p{Greek}&&\\pL]", kSensitive, "\xCE\xBB;", {0, 2}},
        MatchCase{"[a-z--aeiou]+", kSensitive, "bcdea", {0, 3}},
        MatchCase{"[[:alpha:]]+", kSensitive, "ab1", {0, 2}},
        MatchCase{"(?-u)\\w+", kSensitive, "ab\xC3\xA9", {0, 2}},
        // Word boundaries over Unicode \w.
        MatchCase{"\\bfoo\\b",
                  kSensitive,
                  "foo food \xC3\xA9"
                  "foo",
                  {0, 3}},
        MatchCase{"\\Boo", kSensitive, "foo oo", {1, 3}},
        MatchCase{"\\<a", kSensitive, "a ba", {0, 1}},
        MatchCase{"a\\>", kSensitive, "ab a", {3, 4}},
        MatchCase{"\\b{start-half}x", kSensitive, "x -x ax", {0, 1, 3, 4}},
        // Escapes.
        MatchCase{"\\x41\\u{42}\\U00000043", kSensitive, "ABC", {0, 3}},
        MatchCase{"\\x{1F600}", kSensitive, "\xF0\x9F\x98\x80", {0, 4}},
        MatchCase{"a\\.b\\(c\\)", kSensitive, "a.b(c) axb(c)", {0, 6}},
        // Verbose mode: white space and comments ignored.
        MatchCase{"(?x) a b # comment\n c", kSensitive, "abc", {0, 3}},
        MatchCase{"a b", 32 | 16, "ab a b", {0, 2}},
        // A literal after the first item must be present: the quick test for it
        // must not lose matches at the ends of the buffer or in other cases.
        MatchCase{"\\w+_lock\\(", kSensitive, "x_lock(", {0, 7}},
        MatchCase{"\\w+_lock\\(", kSensitive, "x_LOCK(", {}},
        MatchCase{"\\w+_lock\\(", kInsensitive, "a x_LoCk(", {2, 9}},
        MatchCase{"\\w+kz", kInsensitive, "aKZ a\xE2\x84\xAAz", {0, 3, 4, 9}},
        MatchCase{"\\w+_lock\\(", kInsensitive, "x_loc\xE2\x84\xAA(", {0, 9}},
        MatchCase{"\\w+_s", kInsensitive, "a_\xC5\xBF", {0, 4}},
        MatchCase{"\\d+abc", kSensitive, "abc1abc", {3, 7}},
        MatchCase{"(\\d)(ab)", kSensitive, "1a 2ab", {3, 6}},
        // Such patterns are searched only in the lines that hold the literal;
        // what comes before a line is still seen, and patterns whose matches
        // can cross a line or look at the end of the text are searched whole.
        MatchCase{"\\w+_lock\\(",
                  kSensitive,
                  "a_lock(\nnone\n b_lock( c_lock(\n_lock(",
                  {0, 7, 14, 21, 22, 29}},
        MatchCase{"\\bx_lock", kSensitive, "a\nx_lock ax_lock", {2, 8}},
        MatchCase{"\\A\\w*_lock", kSensitive, "a_lock\nb_lock", {0, 6}},
        MatchCase{"\\w+_lock\\z", kSensitive, "a_lock\nb_lock", {7, 13}},
        MatchCase{"\\w+_lock$", 32, "a_lock\nb_lock\n", {}},
        MatchCase{"^\\w+_lock$", kSensitive, "x\na_lock\nb", {2, 8}},
        MatchCase{"\\w+\\s+_lock", kSensitive, "a\n_lock", {0, 7}},
        MatchCase{"(?s)a.+_lock", kSensitive, "ab\nc_lock", {0, 9}},
        MatchCase{"\\w+_s\\w",
                  kInsensitive,
                  "x_sa\ny_\xC5\xBF"
                  "b",
                  {0, 4, 5, 10}},
        // Invalid UTF-8 never matches a character but does not stop the search.
        MatchCase{"\\w",
                  kSensitive,
                  "\xFF"
                  "a\xC3",
                  {1, 2}},
        MatchCase{"[^a]",
                  kSensitive,
                  "\xFF"
                  "b",
                  {1, 2}}));

TEST(Compile, SyntaxErrorsCarryTheirDescription) {
  const struct {
    const char* pattern;
    const char* description;
  } cases[] = {
      {"a(", "unclosed group"},
      {"(?=x)", "look-around, including look-ahead and look-behind, is not supported"},
      {"(?!x)", "look-around, including look-ahead and look-behind, is not supported"},
      {"(?<=x)", "look-around, including look-ahead and look-behind, is not supported"},
      {"(a)\\1", "backreferences are not supported"},
      {"a)", "unopened group"},
      {"[a", "unclosed character class"},
      {"*", "repetition operator missing expression"},
      {"\\p{Nope}", "Unicode property not found"},
      {"\\p{sc=Nope}", "Unicode property value not found"},
  };
  for (const auto& c : cases) {
    const CompileResult result = Compile(c.pattern, kSensitive);
    ASSERT_FALSE(result.regex) << c.pattern;
    EXPECT_EQ(result.error.substr(0, 19), "regex parse error:\n") << c.pattern;
    EXPECT_EQ(lastLine(result.error), std::string("error: ") + c.description) << c.pattern;
  }
}

TEST(Compile, MessageShowsThePatternAndMarksTheSpan) {
  EXPECT_EQ(Compile("ab(cd", kSensitive).error,
            "regex parse error:\n"
            "    ab(cd\n"
            "      ^\n"
            "error: unclosed group");
}

TEST(Compile, MultiLinePatternsAreShownWithNumberedLines) {
  const std::string error = Compile("a\n(b", kSensitive).error;
  EXPECT_EQ(error.substr(0, 19), "regex parse error:\n");
  EXPECT_NE(error.find("1: a\n"), std::string::npos) << error;
  EXPECT_NE(error.find("2: (b\n"), std::string::npos) << error;
  EXPECT_EQ(lastLine(error), "error: unclosed group");
}

TEST(Compile, NestLimitIs250) {
  auto nested = [](int depth) {
    return std::string(static_cast<size_t>(depth), '(') + "a" +
           std::string(static_cast<size_t>(depth), ')');
  };
  EXPECT_TRUE(Compile(nested(250), kSensitive).regex);
  const CompileResult deep = Compile(nested(251), kSensitive);
  ASSERT_FALSE(deep.regex);
  EXPECT_EQ(lastLine(deep.error),
            "error: exceed the maximum number of nested parentheses/brackets (250)");
}

TEST(Compile, HugePatternsExceedTheSizeLimit) {
  const std::string message = "Compiled regex exceeds size limit of 10485760 bytes.";
  EXPECT_EQ(Compile("\\w{1000}{1000}", kSensitive).error, message);
  EXPECT_EQ(Compile("a{10000}{10000}", kSensitive).error, message);
  EXPECT_EQ(Compile(std::string(2'000'000, 'a'), kSensitive).error, message);
  // Counted before they are built: plain ones, case-insensitive letters at
  // three states each, and patterns of any shape, whatever comes later.
  EXPECT_EQ(Compile(std::string(10'500'000, 'a'), kSensitive).error, message);
  EXPECT_EQ(Compile(std::string(300'000, 'a'), kInsensitive).error, message);
  std::string escaped;
  for (int i = 0; i < 700'000; ++i) escaped += "\\.";
  EXPECT_EQ(Compile(escaped, kSensitive).error, message);
  std::string classes;
  for (int i = 0; i < 700'000; ++i) classes += "[a]";
  EXPECT_EQ(Compile(classes + "(", kSensitive).error, message);
  EXPECT_TRUE(Compile(std::string(1'000, 'a'), kInsensitive).regex);
  EXPECT_TRUE(Compile("\\w{20}", kSensitive).regex);
  EXPECT_TRUE(Compile("a{100000}", kSensitive).regex);
}

TEST(FindAll, MostBoundsTheMatches) {
  const Regex regex = compileOrDie("a");
  EXPECT_EQ(regex.FindAll("aaaa", 2), (Offsets{0, 1, 1, 2}));
  EXPECT_EQ(regex.FindAll("aaaa", 0), Offsets{});
  EXPECT_EQ(regex.FindAll("aaaa", -1), Offsets{});
  EXPECT_EQ(regex.FindAll("aaaa", INT64_MAX), (Offsets{0, 1, 1, 2, 2, 3, 3, 4}));
  EXPECT_EQ(regex.FindAll("", 5), Offsets{});
}

TEST(FindAll, NativeRoutineWritesOnlyWhatItFound) {
  const Regex regex = compileOrDie("b+");
  const std::vector<int64_t> all = regex.FindAll("abbcb", 10);
  EXPECT_EQ(all, (Offsets{1, 3, 4, 5}));
}

TEST(Regex, OnePatternServesManyThreads) {
  const Regex regex = compileOrDie("\\b\\w+_lock\\(", kInsensitive);
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "call mutex_lock(x); Spin_LOCK( y);\n";
  const Offsets alone = regex.FindAll(text, 100000);
  ASSERT_EQ(alone.size(), 2u * 4000u);
  std::vector<Offsets> results(32);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = regex.FindAll(text, 100000); });
  }
  for (std::thread& t : threads) t.join();
  for (const Offsets& r : results) EXPECT_EQ(r, alone);
}

TEST(Regex, CopiesShareOnePattern) {
  std::optional<Regex> copy;
  {
    const Regex original = compileOrDie("x");
    copy = original;
  }
  EXPECT_TRUE(copy->IsMatch("axb"));
}

TEST(Regex, CatastrophicPatternsStopInsteadOfHanging) {
  // Backtracking would try every split of the a's at every start.
  const Regex regex = compileOrDie("(a|aa)+\\z");
  const std::string text = std::string(5000, 'a') + "b";
  EXPECT_FALSE(regex.IsMatch(text));
  EXPECT_EQ(regex.FindAll(text, 10), Offsets{});
}

}  // namespace
}  // namespace tarnwick::cregex
