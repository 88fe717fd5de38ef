/*
 * Checks decodeRequest, which turns one line holding a JSON object, or null, into a request or
 * refuses it. It also checks request::defaults. Want builds the expected request field by field,
 * and the table helpers run lines through the decoder. The tables pin these rules: only four
 * white-space bytes, keys matched under simple case folding, the last non-null value winning,
 * unknown values skipped but still well formed, integer fields exact in int64, and each stray byte
 * in a text read as U+FFFD.
 */
#include "file-search/request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/tests/printable.h"

namespace tarnwick::search {
namespace {

using namespace std::string_view_literals;

// The int64 extremes: they must decode exactly, while one step beyond either is refused.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// The UTF-8 bytes of U+FFFD, the replacement character.
#define FFFD "\xEF\xBF\xBD"

using ::tarnwick::testing::printable;

// Builds the request that a line should decode to.
class Want {
 public:
  Want& id(int64_t v) { return set(&request::id, v); }
  Want& op(std::string v) { return set(&request::op, std::move(v)); }
  Want& root(std::string v) { return set(&request::root, std::move(v)); }
  Want& query(std::string v) { return set(&request::query, std::move(v)); }
  Want& regex(bool v) { return set(&request::regex, v); }
  Want& hidden(bool v) { return set(&request::hidden, v); }
  Want& limit(int64_t v) { return set(&request::limit, v); }
  Want& perFile(int64_t v) { return set(&request::perFile, v); }
  Want& budgetMs(int64_t v) { return set(&request::budgetMs, v); }
  Want& target(int64_t v) { return set(&request::target, v); }
  // Lets a chained Want stand wherever a request is expected, as in the case tables.
  operator request() const { return r_; }

 private:
  // A pointer to member lets one template set any field, with forward moving strings in rather
  // than copying them.
  template <typename T, typename V>
  Want& set(T request::*field, V&& v) {
    r_.*field = std::forward<V>(v);
    return *this;
  }
  request r_;
};

// Compares the ten fields one by one so a failure names the field that differs.
void expectFields(const request& got, const request& want) {
  EXPECT_EQ(got.id, want.id);
  EXPECT_EQ(got.op, want.op);
  EXPECT_EQ(got.root, want.root);
  EXPECT_EQ(got.query, want.query);
  EXPECT_EQ(got.regex, want.regex);
  EXPECT_EQ(got.hidden, want.hidden);
  EXPECT_EQ(got.limit, want.limit);
  EXPECT_EQ(got.perFile, want.perFile);
  EXPECT_EQ(got.budgetMs, want.budgetMs);
  EXPECT_EQ(got.target, want.target);
}

struct AcceptedCase {
  std::string_view line;
  request want;
};

void expectAccepted(const std::vector<AcceptedCase>& cases) {
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(printable(c.line));
    const std::optional<request> got = decodeRequest(c.line);
    // A fatal failure here returns from expectAccepted, so the rest of that table does not run.
    ASSERT_TRUE(got.has_value());
    expectFields(*got, c.want);
  }
}

void expectDropped(const std::vector<std::string_view>& lines) {
  for (const std::string_view line : lines) {
    SCOPED_TRACE(printable(line));
    EXPECT_FALSE(decodeRequest(line).has_value());
  }
}

// Both "{}" and "null" give the default request. Any other top-level value, a second value, or any
// trailing byte refuses the line.
TEST(RequestDecode, TopLevelValue) {
  expectAccepted({
      {"{}", {}},
      {"null", {}},
      {" \t{}\r\n", {}},
      {"\n  null \t", {}},
      {"{ \"id\" : 3 ,\t\"op\"\r:\n\"names\" }", Want().id(3).op("names")},
  });
  expectDropped({
      "",
      " ",
      "\t\r\n",
      "\n",
      "[]",
      "[{}]",
      "0",
      "-1",
      "1.5",
      "\"text\"",
      "true",
      "false",
      "{}{}",
      "{} {}",
      "{}\n{}",
      "\x00{}"sv,
      "{} null",
      "null null",
      "null{}",
      "{}x",
      "{},",
      "{} //",
      "{\"id\":1}}",
      // Only blank, tab, line feed and carriage return count as white space.
      "\f{}",
      "{}\v",
      "\xC2\xA0{}",
      "{}\xE3\x80\x80",
  });
}

TEST(RequestDecode, ByteOrderMarkIsNotWhiteSpace) {
  // The byte order mark's three bytes are none of the four white-space bytes, so they refuse the
  // line.
  EXPECT_FALSE(decodeRequest("\xEF\xBB\xBF{}").has_value());
}

TEST(RequestDecode, NulByteAfterTheValueIsTrailingGarbage) {
  // A NUL after the value is trailing garbage even when a whole object follows it.
  EXPECT_FALSE(decodeRequest("{}\x00"sv).has_value());
  EXPECT_FALSE(decodeRequest("{\"id\":1}\x00{\"id\":2}"sv).has_value());
}

// Only the grammar counts for a skipped value; its number is never used.
TEST(RequestDecode, UnknownKeyWithANumberBeyondDoubleRange) {
  // 1e400 overflows a double, but an unknown key's value is only checked against the grammar.
  const std::optional<request> r = decodeRequest(R"({"note":1e400,"id":1})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->id, 1);
}

// Each line breaks the JSON grammar in one way, such as a trailing comma, a leading zero, a raw
// control byte in a string, or a bad escape.
TEST(RequestDecode, MalformedJson) {
  expectDropped({
      "{",
      "}",
      "{\"id\":}",
      "{\"id\" 1}",
      "{\"id\":1,}",
      "{,\"id\":1}",
      "{\"id\":1 \"op\":\"names\"}",
      "{'id':1}",
      "{id:1}",
      "{\"id\":01}",
      "{\"id\":+1}",
      "{\"id\":0x10}",
      "{\"id\":1.}",
      "{\"id\":.5}",
      "{\"id\":NaN}",
      "{\"id\":Infinity}",
      "{\"id\":nul}",
      "{/* note */}",
      "{\"query\":\"unterminated}",
      "{\"query\":\"raw\nline feed\"}",
      "{\"query\":\"raw\ttab\"}",
      "{\"query\":\"raw\x00nul\"}"sv,
      "{\"query\":\"\\x41\"}",
      "{\"query\":\"\\u12\"}",
      "{\"query\":\"\\u12g4\"}",
      "\xFF",
      "{\xFF}",
      "{\"id\":1}\xFF",
  });
}

TEST(RequestDecode, KeysAndValues) {
  expectAccepted({
      {R"({"id":7,"op":"names","root":"/data","query":"q","regex":true,"hidden":true,)"
       R"("limit":10,"perFile":3,"budgetMs":250,"target":9})",
       Want()
           .id(7)
           .op("names")
           .root("/data")
           .query("q")
           .regex(true)
           .hidden(true)
           .limit(10)
           .perFile(3)
           .budgetMs(250)
           .target(9)},
      {R"({"regex":false,"hidden":false,"op":"","root":"","query":""})", {}},
      {R"({"op":"cancel","target":-4})", Want().op("cancel").target(-4)},
      // Ops keep their case; only keys are folded.
      {R"({"op":"GREP"})", Want().op("GREP")},
      {R"({"query":"a\u00e9b \"q\" \\ \/ \b\f\n\r\t"})", Want().query("a\xC3\xA9"
                                                                      "b \"q\" \\ / \b\f\n\r\t")},
      {R"({"query":"a\u0000b"})", Want().query(std::string("a\0b", 3))},
      {R"({"root":"<&>\u2028"})", Want().root("<&>\xE2\x80\xA8")},
  });
}

// "Id" then "iD" both fold to "id", so the later 2 wins. U+017F folds to "s", which turns
// "budgetMſ" into budgetMs. U+0130 has no simple folding, so its key names nothing.
TEST(RequestDecode, KeysMatchUnderSimpleCaseFolding) {
  expectAccepted({
      {R"({"ID":1,"Op":"names","ROOT":"/r","Query":"x"})",
       Want().id(1).op("names").root("/r").query("x")},
      {R"({"Id":1,"iD":2})", Want().id(2)},
      {R"({"REGEX":true,"Hidden":true,"LIMIT":2,"PERFILE":4,"BudgetMS":9,"TARGET":3})",
       Want().regex(true).hidden(true).limit(2).perFile(4).budgetMs(9).target(3)},
      {R"({"perfile":4,"budgetms":5})", Want().perFile(4).budgetMs(5)},
      // U+017F LATIN SMALL LETTER LONG S folds to "s".
      {"{\"budgetM\xC5\xBF\":5}", Want().budgetMs(5)},
      {"{\"hidden\":false,\"HIDDEN\":true}", Want().hidden(true)},
      // U+0130 has no simple case folding, so it is no "i".
      {"{\"\xC4\xB0"
       "d\":5}",
       {}},
      // Separators count.
      {R"({"per_file":4,"per-file":4,"budget_ms":5,"Per File":4," id":1,"id ":1})", {}},
      // Escapes are decoded before keys are compared.
      {R"({"\u0069d":6,"\u004fP":"grep"})", Want().id(6).op("grep")},
  });
}

// A field's key matters only at the top level: inside a nested value even a text "limit" is
// skipped. An unknown value that breaks the grammar still refuses the line.
TEST(RequestDecode, UnknownKeysAreSkippedButMustBeWellFormed) {
  expectAccepted({
      {R"({"extra":"text","id":1})", Want().id(1)},
      {R"({"n":1.5e300,"m":-2,"big":123456789012345678901234567890,"id":1})", Want().id(1)},
      {R"({"t":true,"f":false,"z":null,"id":1})", Want().id(1)},
      {R"({"list":[1,"two",{"three":3},[]],"limit":4})", Want().limit(4)},
      // A field's key inside a nested value names nothing.
      {R"({"x":{"id":5,"op":"grep","limit":"not a number"},"id":2})", Want().id(2)},
      {R"({"x":[{"id":5}],"id":2,"y":{"z":{"id":8}}})", Want().id(2)},
      {"{\"note\":\"bad \xFF byte\",\"id\":1}", Want().id(1)},
  });
  expectDropped({
      R"({"x":{"a":},"id":1})",
      R"({"x":[1,],"id":1})",
      R"({"x":[1 2],"id":1})",
      R"({"x":tru,"id":1})",
      R"({"x":{"a":1,"id":1})",
  });
}

TEST(RequestDecode, DeeplyNestedUnknownValue) {
  // A hundred thousand nested arrays under an unknown key must be skipped with the id behind them
  // still read. The same brackets left unclosed refuse the line.
  const int depth = 100000;
  const std::string line =
      "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"id\":4}";
  const std::optional<request> r = decodeRequest(line);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->id, 4);
  EXPECT_FALSE(decodeRequest("{\"x\":" + std::string(depth, '[') + "}").has_value());
}

// A null leaves the value before it in place. {"id":null,"id":4,"id":null} gives 4, since the
// first null finds nothing and the last keeps 4.
TEST(RequestDecode, RepeatedKeysLastNonNullWins) {
  expectAccepted({
      {R"({"id":1,"id":2})", Want().id(2)},
      {R"({"id":1,"ID":2,"Id":3})", Want().id(3)},
      {R"({"id":1,"id":null})", Want().id(1)},
      {R"({"id":null,"id":4,"id":null})", Want().id(4)},
      {R"({"op":"names","op":null})", Want().op("names")},
      {R"({"query":"a","QUERY":"b"})", Want().query("b")},
      {R"({"regex":true,"regex":null,"hidden":true,"hidden":false})", Want().regex(true)},
      // Null alone leaves a field as if the key were missing.
      {R"({"id":null,"op":null,"root":null,"query":null,"regex":null,"hidden":null,)"
       R"("limit":null,"perFile":null,"budgetMs":null,"target":null})",
       {}},
  });
}

// "-0" is accepted as 0, the default. Any fraction or exponent refuses the value even when it is
// whole, as in 2.0 or 1e2. 9223372036854775808 is one above int64's maximum and is refused.
TEST(RequestDecode, IntegerFields) {
  expectAccepted({
      {R"({"limit":-7})", Want().limit(-7)},
      {R"({"limit":0})", {}},
      {R"({"limit":-0})", {}},
      {R"({"limit":9223372036854775807})", Want().limit(kMax)},
      {R"({"limit":-9223372036854775808})", Want().limit(kMin)},
      {R"({"id":-9223372036854775808,"target":9223372036854775807})", Want().id(kMin).target(kMax)},
      {R"({"perFile":12,"budgetMs":-1})", Want().perFile(12).budgetMs(-1)},
  });
  expectDropped({
      R"({"limit":2.5})",
      R"({"limit":2.0})",
      R"({"limit":1e2})",
      R"({"limit":1E2})",
      R"({"limit":-1e0})",
      R"({"limit":1e400})",
      R"({"limit":"3"})",
      R"({"limit":true})",
      R"({"limit":[1]})",
      R"({"limit":{}})",
      R"({"limit":9223372036854775808})",
      R"({"limit":-9223372036854775809})",
      R"({"limit":18446744073709551616})",
      R"({"id":"1"})",
      R"({"perFile":-1.5})",
      R"({"budgetMs":1e3})",
      R"({"target":1.0})",
      // A wrong value refuses the line even when a good one follows.
      R"({"limit":"3","limit":3})",
  });
}

// Flags take only true or false and texts only strings; no other type is converted.
TEST(RequestDecode, FlagAndTextFields) {
  expectDropped({
      R"({"regex":1})",
      R"({"regex":0})",
      R"({"regex":"true"})",
      R"({"regex":[]})",
      R"({"hidden":"yes"})",
      R"({"hidden":{}})",
      R"({"op":1})",
      R"({"op":true})",
      R"({"op":["names"]})",
      R"({"op":{}})",
      R"({"root":5})",
      R"({"query":false})",
      R"({"query":["a"]})",
      R"({"query":2.5})",
  });
}

// Each invalid byte becomes its own U+FFFD: the surrogate bytes ED A0 80 give three, the truncated
// E2 82 gives two, and overlong C0 AF gives two before é. Escaped surrogates that form no pair
// become U+FFFD as well.
TEST(RequestDecode, TextsWithInvalidUtf8AndSurrogateEscapes) {
  expectAccepted({
      // Each stray byte reads as one U+FFFD.
      {"{\"query\":\"a\xFF"
       "b\"}",
       Want().query("a" FFFD "b")},
      {"{\"root\":\"\xED\xA0\x80\"}", Want().root(FFFD FFFD FFFD)},
      {"{\"query\":\"\xE2\x82\"}", Want().query(FFFD FFFD)},
      {"{\"query\":\"\xC0\xAF\xC3\xA9\"}", Want().query(FFFD FFFD "\xC3\xA9")},
      {"{\"op\":\"n\x80\"}", Want().op("n" FFFD)},
      // A stray byte in a key makes it name nothing.
      {"{\"id\xFF\":1}", {}},
      // A surrogate pair decodes, in either case of hex digits.
      {R"({"query":"\ud83d\ude00"})", Want().query("\xF0\x9F\x98\x80")},
      {R"({"query":"\uD83D\uDE00!"})", Want().query("\xF0\x9F\x98\x80!")},
      // A surrogate that is not part of a pair reads as U+FFFD.
      {R"({"query":"\ud800"})", Want().query(FFFD)},
      {R"({"query":"\udc00"})", Want().query(FFFD)},
      {R"({"query":"x\uDBFFy"})", Want().query("x" FFFD "y")},
      {R"({"query":"\ud800\ud800"})", Want().query(FFFD FFFD)},
      {R"({"query":"\ude00\ud83d"})", Want().query(FFFD FFFD)},
      {R"({"query":"\ud83d\ude00\ud83d"})", Want().query("\xF0\x9F\x98\x80" FFFD)},
      {R"({"query":"\ud800\u0041"})", Want().query(FFFD "A")},
      {R"({"query":"say \"\ud800\""})", Want().query("say \"" FFFD "\"")},
      // An escaped backslash before "u" starts no escape.
      {R"({"query":"\\ud800"})", Want().query("\\ud800")},
      {R"({"query":"\\\ud800"})", Want().query("\\" FFFD)},
      // Outside a text the same characters are left alone.
      {R"({"\ud800":"\ud800","id":1})", Want().id(1)},
  });
}

TEST(RequestDefaults, ReplacesOnlyZeroAndNegativeValues) {
  struct Case {
    int64_t given;
    int64_t limit, perFile, budgetMs;
  };
  // Values of zero or less become limit 500, perFile 5 and budgetMs 4000, and positive values,
  // kMax included, stay. The negative id and target show that defaults leaves them alone.
  const std::vector<Case> cases = {
      {0, 500, 5, 4000},
      {-1, 500, 5, 4000},
      {kMin, 500, 5, 4000},
      {1, 1, 1, 1},
      {9223372036854, 9223372036854, 9223372036854, 9223372036854},
      {kMax, kMax, kMax, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    request r =
        Want().id(-3).op("grep").limit(c.given).perFile(c.given).budgetMs(c.given).target(-2);
    r.defaults();
    expectFields(
        r,
        Want().id(-3).op("grep").limit(c.limit).perFile(c.perFile).budgetMs(c.budgetMs).target(-2));
  }
}

TEST(RequestDefaults, AfterDecoding) {
  // -3 is replaced by 500. null leaves perFile at its default, which becomes 5. budgetMs 1 is
  // positive and kept.
  std::optional<request> r = decodeRequest(R"({"limit":-3,"perFile":null,"budgetMs":1})");
  ASSERT_TRUE(r.has_value());
  r->defaults();
  expectFields(*r, Want().limit(500).perFile(5).budgetMs(1));
}

}  // namespace
}  // namespace tarnwick::search
