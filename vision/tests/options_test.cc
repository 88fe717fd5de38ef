/*
 * Tests command-line option reading by running readOptions on argument lists and comparing a
 * one-line rendering from describe with the expected text, so Options fields and failure messages
 * are both checked as plain strings. kDefaults holds the rendering of every field after the path
 * when no option is given, and many cases append it after "path=...". The last two tests check
 * wholeNumber and decimalNumber on their own, text by text.
 */
#include "vision/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick::vision {
namespace {

using Args = std::vector<std::string>;

// The options as one comparable line, or the failure's message.
std::string describe(const std::variant<Options, std::string>& read) {
  // A failure returns early with only its message behind a "fail: " prefix, so a failing case is
  // compared on the message alone.
  if (const auto* failure = std::get_if<std::string>(&read)) return "fail: " + *failure;
  const Options& o = std::get<Options>(read);
  std::ostringstream out;
  // Seventeen significant digits print any double so that it reads back to the same value, so
  // scales that differ only in the last bit still give different lines.
  out.precision(17);
  // Booleans print as 0 and 1, since boolalpha is never set on the stream.
  out << "path=" << o.path << " fast=" << o.fast << " sensitiveOnly=" << o.sensitiveOnly
      << " words=" << o.words << " languages=";
  // Each language is bracketed so that empty or blank-padded entries, such as [ en-US], stay
  // visible in the line.
  for (const std::string& l : o.languages) out << "[" << l << "]";
  out << " maxPages=" << o.maxPages << " pages=";
  // Each page number ends with a semicolon, so an empty page list prints as "pages=" with nothing
  // after it.
  for (int64_t p : o.pages) out << p << ";";
  out << " scale=" << o.scale;
  return out.str();
}

// With only a path given: two languages, at most 50 pages, no page list and scale 2.
const std::string kDefaults =
    "fast=0 sensitiveOnly=0 words=0 languages=[ko-KR][en-US] maxPages=50 pages= scale=2";

// The label is shown through SCOPED_TRACE when the rendering differs from expected.
struct OptionsCase {
  const char* label;
  Args arguments;
  std::string expected;
};

// The first failure met in argument order is the one reported: "--max-pages 0" fails before the
// missing path is noticed, and "--scale 9" before the unknown "--bogus". An empty argument counts
// as a path that clears an earlier one, and options match only exactly, with no "=value" form,
// case folding or trimming.
TEST(ReadOptions, FailuresAndTheirMessages) {
  const std::vector<OptionsCase> cases = {
      {"nothing", {}, "fail: missing path"},
      {"options but no path", {"--fast", "--words"}, "fail: missing path"},
      {"empty path", {""}, "fail: missing path"},
      {"empty path replaces a path", {"a.png", ""}, "fail: missing path"},
      {"unknown option, no path", {"--bogus"}, "fail: unknown option --bogus"},
      {"unknown option after the path", {"a.png", "--bogus"}, "fail: unknown option --bogus"},
      {"unknown option is kept as given", {"a", "--x/\ny"}, "fail: unknown option --x/\ny"},
      {"double hyphen alone", {"--", "a"}, "fail: unknown option --"},
      {"value joined by =", {"--scale=2", "a"}, "fail: unknown option --scale=2"},
      {"wrong case", {"--Fast", "a"}, "fail: unknown option --Fast"},
      {"padded", {" --fast", "--fast "}, "fail: unknown option --fast "},
      {"missing value, no path", {"--scale"}, "fail: missing value for --scale"},
      {"missing --languages value", {"a", "--languages"}, "fail: missing value for --languages"},
      {"missing --pages value", {"a", "--pages"}, "fail: missing value for --pages"},
      {"missing --max-pages value", {"a", "--max-pages"}, "fail: missing value for --max-pages"},
      {"first failure wins over missing path", {"--max-pages", "0"}, "fail: invalid --max-pages"},
      {"first failure wins over a later one", {"--scale", "9", "--bogus"}, "fail: invalid --scale"},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(describe(readOptions(c.arguments)), c.expected);
  }
}

// The last path wins, flags may repeat, and the argument after an option that takes a value is
// always its value, even when it looks like an option. --languages splits on commas, drops empty
// pieces but keeps blank-padded ones and repeats, and keeps the default when nothing is left.
TEST(ReadOptions, PathsFlagsAndLanguages) {
  const std::vector<OptionsCase> cases = {
      {"defaults", {"a.png"}, "path=a.png " + kDefaults},
      {"standard input", {"-"}, "path=- " + kDefaults},
      {"last path wins", {"a", "b"}, "path=b " + kDefaults},
      {"combining hyphen is a path", {"-\xCC\xB8-x"}, "path=-\xCC\xB8-x " + kDefaults},
      {"second hyphen combining is a path", {"--\xCC\xB8x"}, "path=--\xCC\xB8x " + kDefaults},
      {"flags, twice",
       {"--fast", "a", "--words", "--sensitive-only", "--fast"},
       "path=a fast=1 sensitiveOnly=1 words=1 languages=[ko-KR][en-US] maxPages=50 pages= "
       "scale=2"},
      {"a value is never an option",
       {"--languages", "--fast", "a"},
       "path=a fast=0 sensitiveOnly=0 words=0 languages=[--fast] maxPages=50 pages= scale=2"},
      {"a value is never a path",
       {"a", "--languages", "b"},
       "path=a fast=0 sensitiveOnly=0 words=0 languages=[b] maxPages=50 pages= scale=2"},
      {"empty languages keep the default", {"--languages", "", "a"}, "path=a " + kDefaults},
      {"commas only keep the default", {"--languages", ",,,", "a"}, "path=a " + kDefaults},
      {"empty pieces dropped, blanks kept, repeats kept",
       {"--languages", ",en-US,,ko-KR, en-US,", "a"},
       "path=a fast=0 sensitiveOnly=0 words=0 languages=[en-US][ko-KR][ en-US] maxPages=50 "
       "pages= scale=2"},
      {"a comma with a combining mark does not split",
       {"--languages", "x,\xCC\x81y", "a"},
       "path=a fast=0 sensitiveOnly=0 words=0 languages=[x,\xCC\x81y] maxPages=50 pages= "
       "scale=2"},
      {"later languages replace earlier ones",
       {"--languages", "ja-JP", "--languages", "en-US", "a"},
       "path=a fast=0 sensitiveOnly=0 words=0 languages=[en-US] maxPages=50 pages= scale=2"},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(describe(readOptions(c.arguments)), c.expected);
  }
}

// The path "a" is appended so each list reads. "3,0,-2,+1,x,3, 4" gives 3;1;3;: zero, negatives,
// non-numbers, a piece with a space and values past the int64 range are dropped, while order and
// repeats stay; a later --pages replaces the list even when it yields nothing.
TEST(ReadOptions, Pages) {
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"--pages", "3,0,-2,+1,x,3, 4"}, "3;1;3;"},
      {{"--pages", ""}, ""},
      {{"--pages", ",,"}, ""},
      {{"--pages", "2", "--pages", "x"}, ""},
      {{"--pages", "2,2", "--pages", "5"}, "5;"},
      {{"--pages", "9223372036854775807,9223372036854775808"}, "9223372036854775807;"},
  };
  for (const auto& [arguments, pages] : cases) {
    Args withPath = arguments;
    withPath.push_back("a");
    const auto read = readOptions(withPath);
    ASSERT_TRUE(std::holds_alternative<Options>(read)) << describe(read);
    std::string got;
    for (int64_t p : std::get<Options>(read).pages) got += std::to_string(p) + ";";
    // arguments[1] is the --pages value, which identifies the failing case.
    EXPECT_EQ(got, pages) << arguments[1];
  }
}

// --max-pages takes a positive whole number up to 9223372036854775807, with an optional plus and
// leading zeros; zero, negatives, other notations, surrounding spaces and larger values fail.
TEST(ReadOptions, MaxPages) {
  const std::vector<std::pair<std::string, int64_t>> accepted = {
      {"1", 1}, {"+1", 1}, {"007", 7}, {"9223372036854775807", 9223372036854775807}};
  for (const auto& [value, expected] : accepted) {
    const auto read = readOptions({"--max-pages", value, "a"});
    ASSERT_TRUE(std::holds_alternative<Options>(read)) << value;
    EXPECT_EQ(std::get<Options>(read).maxPages, expected);
  }
  for (const char* value : {"0", "-1", "1.0", "1e2", "0x10", " 5", "5 ", "", "+",
                            "9223372036854775808", "99999999999999999999"}) {
    EXPECT_EQ(describe(readOptions({"--max-pages", value, "a"})), "fail: invalid --max-pages")
        << value;
  }
}

// --scale accepts decimal, exponent and hexadecimal forms over the whole text when the value is
// above zero and no more than 6: "6.0000000000000001" rounds to 6 and passes, while "1e-400" reads
// as 0 and fails like "0".
TEST(ReadOptions, Scale) {
  const std::vector<std::pair<std::string, double>> accepted = {
      {"6", 6},
      {"0.5", 0.5},
      {"5e-1", 0.5},
      {"+2", 2},
      {".5", 0.5},
      {"5.", 5},
      {"0x1p1", 2},
      {"6.0000000000000001", 6},
      {"4.9E-324", 4.9e-324},
  };
  for (const auto& [value, expected] : accepted) {
    const auto read = readOptions({"--scale", value, "a"});
    ASSERT_TRUE(std::holds_alternative<Options>(read)) << value;
    EXPECT_EQ(std::get<Options>(read).scale, expected) << value;
  }
  // 6.000000000000001 is the double just above 6, not 6 itself.
  for (const char* value : {"0", "-0", "-1", "6.0000001", "6.000000000000001", "nan", "NaN(x1)",
                            "inf", "-infinity", "1e-400", "1e400", " 2", "2 ", "2,5", "", "two"}) {
    EXPECT_EQ(describe(readOptions({"--scale", value, "a"})), "fail: invalid --scale") << value;
  }
}

// An optional single sign and ASCII digits only, over the full int64 range; "-0" gives 0 and
// anything else gives nullopt.
TEST(WholeNumber, SignDigitsAndRange) {
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"0", 0},
      {"-0", 0},
      {"+7", 7},
      {"007", 7},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775809", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1\t", std::nullopt},
      {"1_000", std::nullopt},
      {"0x1", std::nullopt},
      {"1.", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(wholeNumber(text), value) << text;
}

// Underflow reads as 0, and hex, infinity and nan with a payload are taken in any letter case, but
// whitespace on either side, a dangling exponent, an unclosed "nan(" or a bare "0x" gives nullopt
// because the whole text must be read.
TEST(DecimalNumber, ReadsLikePosixStrtodTakingTheWholeText) {
  EXPECT_EQ(decimalNumber("1e-400"), 0.0);
  EXPECT_EQ(decimalNumber("0X1P1"), 2.0);
  EXPECT_EQ(decimalNumber("INFINITY"), std::numeric_limits<double>::infinity());
  // value_or(0) turns nullopt into 0, which is no NaN, so a text that is not read fails the check.
  EXPECT_TRUE(std::isnan(decimalNumber("nan(abc_1)").value_or(0)));
  for (const char* text :
       {"", " 1", "\t1", "\n1", "\v1", "\f1", "\r1", "1 ", "1,5", "1e", "--1", "nan(", "0x"}) {
    EXPECT_EQ(decimalNumber(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace tarnwick::vision
