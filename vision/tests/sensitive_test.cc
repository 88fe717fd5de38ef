#include "vision/sensitive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::vision {
namespace {

// A finding as the tests name it: kind and the text of its range.
struct Found {
  std::string kind;
  std::u16string text;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f) {
  std::string text;
  icu::UnicodeString(f.text.data(), static_cast<int32_t>(f.text.size())).toUTF8String(text);
  return out << f.kind << ":" << text;
}

std::vector<Found> found(const std::u16string& line) {
  static const bool built = (buildDetection(), true);
  (void)built;
  const icu::UnicodeString text(line.data(), static_cast<int32_t>(line.size()));
  std::vector<Found> result;
  int64_t lastEnd = -1;
  for (const Match& m : findSensitive(text)) {
    EXPECT_GT(m.length, 0);
    EXPECT_GE(m.location, lastEnd) << "findings in order, none overlapping";
    lastEnd = m.location + m.length;
    result.push_back(
        {m.kind, line.substr(static_cast<size_t>(m.location), static_cast<size_t>(m.length))});
  }
  return result;
}

struct LineCase {
  const char* label;
  std::u16string line;
  std::vector<Found> expected;
};

void expectAll(const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(found(c.line), c.expected);
  }
}

TEST(FindSensitive, TheTableHasEighteenRowsInOrder) {
  buildDetection();
  std::vector<std::string> kinds;
  for (const Pattern& p : patterns()) kinds.push_back(p.kind);
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"secret", "secret", "secret", "secret", "secret", "secret",
                                      "secret", "secret", "secret", "secret", "secret", "secret",
                                      "rrn", "bizno", "card", "email", "phone", "ip"}));
  EXPECT_EQ(patterns()[11].validate != nullptr, true);
  EXPECT_EQ(patterns()[14].validate != nullptr, true);
}

TEST(FindSensitive, KeysAndTokens) {
  expectAll({
      {"private key block",
       u"x -----BEGIN RSA PRIVATE KEY----- y",
       {{"secret", u"-----BEGIN RSA PRIVATE KEY-----"}}},
      {"bare private key label",
       u"-----BEGIN PRIVATE KEY-----",
       {{"secret", u"-----BEGIN PRIVATE KEY-----"}}},
      {"public key is no secret", u"-----BEGIN PUBLIC KEY-----", {}},
      {"jwt",
       u"token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N",
       {{"secret", u"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N"}}},
      {"anthropic key",
       u"key sk-ant-api03-abcdefghijklmnopqrstuvwx",
       {{"secret", u"sk-ant-api03-abcdefghijklmnopqrstuvwx"}}},
      {"openai project key",
       u"sk-proj-ABCDEFGHIJKLMNOPQRSTuvwx",
       {{"secret", u"sk-proj-ABCDEFGHIJKLMNOPQRSTuvwx"}}},
      {"stripe",
       u"sk_live_4eC39HqLyjWDarjtT1zdp7dc",
       {{"secret", u"sk_live_4eC39HqLyjWDarjtT1zdp7dc"}}},
      {"github classic",
       u"ghp_abcdefghijklmnopqrstuvwxyz0123456789",
       {{"secret", u"ghp_abcdefghijklmnopqrstuvwxyz0123456789"}}},
      {"github fine-grained",
       u"github_pat_11ABCDEFG0abcdefghijklmnopqrstuvwxyz_0123456789",
       {{"secret", u"github_pat_11ABCDEFG0abcdefghijklmnopqrstuvwxyz_0123456789"}}},
      {"aws", u"AKIAIOSFODNN7EXAMPLE", {{"secret", u"AKIAIOSFODNN7EXAMPLE"}}},
      {"aws too long is no key id", u"AKIAIOSFODNN7EXAMPLEX", {}},
      {"google",
       u"AIzaSyA1234567890abcdefghijklmnopqrstuv",
       {{"secret", u"AIzaSyA1234567890abcdefghijklmnopqrstuv"}}},
      {"slack", u"xoxb-1234567890-abcdef", {{"secret", u"xoxb-1234567890-abcdef"}}},
      {"gitlab", u"glpat-abcdefghij0123456789", {{"secret", u"glpat-abcdefghij0123456789"}}},
      {"npm",
       u"npm_abcdefghijklmnopqrstuvwxyz0123456789",
       {{"secret", u"npm_abcdefghijklmnopqrstuvwxyz0123456789"}}},
  });
}

TEST(FindSensitive, SecretAssignmentsReportTheirValue) {
  expectAll({
      {"api key with quotes", u"API_KEY = \"hunter22\"", {{"secret", u"hunter22"}}},
      {"inside a longer word", u"mytoken_value: abcdef;", {{"secret", u"abcdef"}}},
      {"password", u"Password:s3cr3t!", {{"secret", u"s3cr3t!"}}},
      {"five characters are too few", u"pwd=abcde", {}},
      {"auth with apostrophes", u"auth='longvalue1',", {{"secret", u"longvalue1"}}},
  });
}

TEST(FindSensitive, RandomStringsNeedTheValidator) {
  expectAll({
      {"random",
       u"x Zq8vN3kT1pW7rYb2LmC9dF4gH6jK0sXe y",
       {{"secret", u"Zq8vN3kT1pW7rYb2LmC9dF4gH6jK0sXe"}}},
      {"letters only", u"abcdefghijklmnopqrstuvwxyzabcdefgh", {}},
      {"sixteen characters twice, then ==",
       u"abcdefghijklmno1abcdefghijklmno1==",
       {{"secret", u"abcdefghijklmno1abcdefghijklmno1=="}}},
  });
}

TEST(FindSensitive, NumbersOfPeopleCompaniesAndCards) {
  expectAll({
      {"rrn", u"\uC8FC\uBBFC 900101-1234567", {{"rrn", u"900101-1234567"}}},
      {"rrn with blanks", u"900101 - 2234567", {{"rrn", u"900101 - 2234567"}}},
      {"rrn needs its hyphen", u"9001011234567x", {}},
      {"bizno", u"123-45-67890", {{"bizno", u"123-45-67890"}}},
      {"card in groups", u"card 4111 1111 1111 1111 ok", {{"card", u"4111 1111 1111 1111"}}},
      {"card with hyphens", u"4111-1111-1111-1111", {{"card", u"4111-1111-1111-1111"}}},
      {"card failing luhn", u"4111 1111 1111 1112", {}},
      {"thirteen zeros", u"0000000000000", {{"card", u"0000000000000"}}},
      {"full-width digits",
       u"\uFF19\uFF10\uFF10\uFF11\uFF10\uFF11-1234567",
       {{"rrn", u"\uFF19\uFF10\uFF10\uFF11\uFF10\uFF11-1234567"}}},
  });
}

TEST(FindSensitive, ContactsAndAddresses) {
  expectAll({
      {"email once, as email", u"mail ops@example.com now", {{"email", u"ops@example.com"}}},
      {"korean mobile", u"\uC804\uD654 010-1234-5678", {{"phone", u"010-1234-5678"}}},
      {"seoul with full stops", u"02.123.4567", {{"phone", u"02.123.4567"}}},
      {"country code", u"+82 10-1234-5678", {{"phone", u"+82 10-1234-5678"}}},
      {"ip", u"host 192.168.0.1 up", {{"ip", u"192.168.0.1"}}},
      {"no ip past 255", u"999.1.1.1", {}},
      {"url", u"see https://example.com/a", {{"url", u"https://example.com/a"}}},
      {"mailto link", u"mailto:ops@example.com", {{"email", u"ops@example.com"}}},
  });
}

TEST(FindSensitive, OrderOverlapsAndTouching) {
  expectAll({
      {"empty", u"", {}},
      {"by position, not by row",
       u"010-1234-5678 AKIAIOSFODNN7EXAMPLE",
       {{"phone", u"010-1234-5678"}, {"secret", u"AKIAIOSFODNN7EXAMPLE"}}},
      {"an earlier row wins an overlap",
       u"token=AKIAIOSFODNN7EXAMPLE",
       {{"secret", u"AKIAIOSFODNN7EXAMPLE"}}},
      {"touching spans are both reported",
       u"1.2.3.4-123-45-67890",
       {{"ip", u"1.2.3.4"}, {"bizno", u"123-45-67890"}}},
      {"a character beyond U+FFFF moves locations by two",
       u"\U0001F600 1.2.3.4",
       {{"ip", u"1.2.3.4"}}},
  });
  const icu::UnicodeString emoji(u"\U0001F600 1.2.3.4");
  const std::vector<Match> matches = findSensitive(emoji);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].location, 3);
}

}  // namespace
}  // namespace tarnwick::vision
