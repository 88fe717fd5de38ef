/*
 * Tests appendString and appendNumber through small helpers that start from an empty string.
 * String cases are exact tables of input bytes and expected literal in both escaping styles, plus
 * a sweep of every ASCII byte whose expectation is built independently. Number cases check fixed
 * texts at the plain/exponent boundaries. A randomized run then checks that each written number
 * reads back bit for bit with no more significant digits than a snprintf/strtod search finds
 * necessary.
 */
#include "common/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/tests/printable.h"

namespace tarnwick::json {
namespace {

using namespace std::string_view_literals;

// Always uses htmlSafe; solidus style is tested by calling appendString directly.
std::string stringLiteral(std::string_view text) {
  std::string out;
  appendString(out, text, Escaping::htmlSafe);
  return out;
}

std::string number(double value) {
  std::string out;
  appendNumber(out, value);
  return out;
}

using ::tarnwick::testing::printable;

TEST(JsonString, EscapesAndPassesThrough) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", R"("")"},
      {"plain text / slash", R"("plain text / slash")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir\\", R"("C:\\dir\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"\x00"sv, R"("\u0000")"},
      {"a\x01z", R"("a\u0001z")"},
      {"\x0B\x0E\x1A\x1B\x1F", R"("\u000b\u000e\u001a\u001b\u001f")"},
      {"\x7F", "\"\x7F\""},  // DEL is no control character for JSON.
      {"<script>a&b</script>", R"("\u003cscript\u003ea\u0026b\u003c/script\u003e")"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      // The neighbours of U+2028 and U+2029 stay raw.
      {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD\""},
      // Each byte outside well-formed UTF-8 becomes one U+FFFD.
      {"a\xFFz", "\"a\xEF\xBF\xBDz\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      // The first two bytes of U+2028, cut off: repaired, not escaped.
      {"x\xE2\x80", "\"x\xEF\xBF\xBD\xEF\xBF\xBD\""},
      // A stray byte right before a character that needs escaping.
      {"\xC3<\xE2\x80\xA8", "\"\xEF\xBF\xBD\\u003c\\u2028\""},
  };
  for (const auto& [text, json] : cases) {
    // printable shows non-ASCII and control bytes as \xHH in failure messages, so a failing case
    // can be identified.
    SCOPED_TRACE(printable(text));
    EXPECT_EQ(stringLiteral(text), json);
  }
}

TEST(JsonString, EveryAsciiCharacter) {
  for (int b = 0; b < 0x80; ++b) {
    SCOPED_TRACE(b);
    const std::string text(1, static_cast<char>(b));
    const std::string json = stringLiteral(text);
    std::string expected;
    switch (b) {
      case '"':
        expected = R"(\")";
        break;
      case '\\':
        expected = R"(\\)";
        break;
      case '\b':
        expected = R"(\b)";
        break;
      case '\f':
        expected = R"(\f)";
        break;
      case '\n':
        expected = R"(\n)";
        break;
      case '\r':
        expected = R"(\r)";
        break;
      case '\t':
        expected = R"(\t)";
        break;
      case '<':
        expected = R"(\u003c)";
        break;
      case '>':
        expected = R"(\u003e)";
        break;
      case '&':
        expected = R"(\u0026)";
        break;
      default:
        if (b < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", b);
          expected = buf;
        } else {
          expected = text;
        }
    }
    EXPECT_EQ(json, "\"" + expected + "\"");
  }
}

// The solidus style escapes "/" and leaves the HTML characters and the line
// separators as they are; what JSON itself requires is escaped alike.
TEST(JsonString, SolidusStyle) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"a/b", R"("a\/b")"},
      {"</script>&", R"("<\/script>&")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"\b\f\n\r\t\x01", R"("\b\f\n\r\t\u0001")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
      {"\xED\x95\x9C\xEA\xB8\x80", "\"\xED\x95\x9C\xEA\xB8\x80\""},
      {"a\xFFz", "\"a\xEF\xBF\xBDz\""},
  };
  for (const auto& [text, json] : cases) {
    SCOPED_TRACE(printable(text));
    std::string out;
    appendString(out, text, Escaping::solidus);
    EXPECT_EQ(out, json);
  }
}

// Checks that output is appended after the existing text, and that an empty input adds only its
// two quotes.
TEST(JsonString, AppendsAfterWhatIsThere) {
  std::string out = "{\"k\":";
  appendString(out, "v<", Escaping::htmlSafe);
  appendString(out, "", Escaping::htmlSafe);
  EXPECT_EQ(out, R"({"k":"v\u003c""")");
}

TEST(JsonNumber, Formats) {
  // The cases sit at the edges of the plain range: 1e20 against 1e21, and 0.000001 against the
  // next double below it.
  const std::vector<std::pair<double, std::string_view>> cases = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-1.0, "-1"},
      {100.0, "100"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {1797415649886.8533, "1797415649886.8533"},
      {-1797415649886.8533, "-1797415649886.8533"},
      {1700000000123.4568, "1700000000123.4568"},
      {9007199254740992.0, "9007199254740992"},
      // Plain up to, but not including, 1e21.
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1.5e21, "1.5e+21"},
      {1e100, "1e+100"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      // Plain down to 0.000001 itself.
      {0.000001, "0.000001"},
      {-0.000001, "-0.000001"},
      {0.0000015, "0.0000015"},
      {std::nextafter(1e-6, 0.0), "9.999999999999997e-7"},
      {1e-7, "1e-7"},
      {-1e-7, "-1e-7"},
      {1.2345e-10, "1.2345e-10"},
      {1e-100, "1e-100"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(number(value), text);
  }
}

// Integral values too large for every digit to matter are still written
// with the fewest digits, padded with zeros up to the decimal point.
TEST(JsonNumber, LargePlainValuesAreShortest) {
  // These take appendNumber's branch where pointAfter is at least the digit count. For 1e17 + 16
  // the shortest digits are 10000000000000002 (17 of them) and pointAfter is 18, so one zero is
  // padded.
  const std::vector<std::pair<double, std::string_view>> cases = {
      {123456789012345680000.0, "123456789012345680000"},
      {-123456789012345680000.0, "-123456789012345680000"},
      {std::nextafter(1e21, 0.0), "999999999999999900000"},
      {1e17 + 16, "100000000000000020"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(number(value), text);
  }
}

TEST(JsonNumber, AppendsAfterWhatIsThere) {
  std::string out = "[1,";
  appendNumber(out, 2.5);
  out += ",";
  appendNumber(out, 1e-7);
  EXPECT_EQ(out, "[1,2.5,1e-7");
}

// The fewest significant digits with which value reads back unchanged.
int shortestDigits(double value) {
  // A precision of digits - 1 after the point gives that many significant digits, and the first
  // count that reads back wins; 0.1 stops at 1. Seventeen digits always round-trip for a double,
  // so the final return is only a fallback.
  for (int digits = 1; digits <= 17; ++digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, value);
    if (std::strtod(buf, nullptr) == value) return digits;
  }
  return 17;
}

// The significant digits of a number as written, without sign, point,
// exponent and the zeros that only place the point.
int significantDigits(std::string_view text) {
  const size_t e = text.find('e');
  std::string digits;
  for (const char c : text.substr(0, e)) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  // Leading zeros only place the point ("0.0000015" keeps "15"), and trailing zeros are dropped
  // too, so "100" counts as 1; all zeros count as 1.
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 1;
  const size_t last = digits.find_last_not_of('0');
  return static_cast<int>(last - first + 1);
}

void expectShortestRoundTrip(double value) {
  const std::string text = number(value);
  SCOPED_TRACE(text);
  char* end = nullptr;
  const double back = std::strtod(text.c_str(), &end);
  // strtod must consume the whole text, so no stray characters can follow the number.
  ASSERT_EQ(end, text.c_str() + text.size());
  // Compares bits rather than values, so that -0 written as "0" would fail even though -0 == 0.
  EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0);
  EXPECT_EQ(significantDigits(text), shortestDigits(value));

  const double magnitude = std::fabs(value);
  // Repeats appendNumber's rule for when exponent notation is used.
  const bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  const size_t e = text.find('e');
  if (!exponent) {
    EXPECT_EQ(e, std::string::npos);
    return;
  }
  ASSERT_NE(e, std::string::npos);
  // After 'e' there must be a sign and then a first digit that is not zero.
  ASSERT_LT(e + 2, text.size());
  EXPECT_TRUE(text[e + 1] == '+' || text[e + 1] == '-');
  EXPECT_NE(text[e + 2], '0');
}

TEST(JsonNumber, ShortestTextThatReadsBack) {
  // A fixed seed keeps the values, and any failure, the same on every run.
  std::mt19937_64 random(20240611);
  std::vector<double> values = {0.1 + 0.2, 1.0 / 3.0, 2.0 / 3.0, 5e-7, 4.35, 0.3, 1e15 + 0.3};
  std::uniform_real_distribution<double> millis(0, 4e12);  // Plausible times in milliseconds.
  std::uniform_real_distribution<double> small(-1e-5, 1e-5);
  for (int i = 0; i < 2000; ++i) {
    values.push_back(millis(random));
    values.push_back(small(random));
    // Any finite double, from its bits.
    uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    // Random bits can form infinities or NaNs, which appendNumber does not accept, so only finite
    // values are kept.
    if (std::isfinite(any)) values.push_back(any);
  }
  for (const double value : values) {
    expectShortestRoundTrip(value);
    if (HasFailure()) return;  // One value is enough to show a fault.
  }
}

}  // namespace
}  // namespace tarnwick::json
