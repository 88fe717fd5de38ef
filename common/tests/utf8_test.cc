/*
 * Tests for the UTF-8 helpers. They check that decode finds each well-formed character at every
 * length boundary, and that it takes each ill-formed byte alone as one U+FFFD with length 1. They
 * check that repair turns every stray byte into one U+FFFD and keeps what follows. They check that
 * isValid agrees with repair, and that append writes bytes decode reads back unchanged.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/tests/printable.h"

namespace tarnwick::utf8 {
namespace {

using namespace std::string_view_literals;

// The UTF-8 bytes of U+FFFD, which repair writes once for each stray byte; the Utf8Append cases
// check this same encoding for 0xFFFD.
constexpr std::string_view kFFFD = "\xEF\xBF\xBD";

using ::tarnwick::testing::printable;

// One expectation for decode at offset 0: the code point, the number of bytes consumed and whether
// the sequence is well-formed. Every ill-formed case expects kReplacement and length 1.
struct DecodeCase {
  std::string_view bytes;  // The character is decoded at offset 0.
  char32_t codePoint;
  int length;
  bool valid;
};

// Well-formed cases sit on both sides of each length boundary. Failing cases cover overlong forms,
// surrogates, values above U+10FFFF, stray continuations, truncation and interruption. They expect
// length 1 even when more bytes follow. For example, E0 80 80 would give 0, which is below 0x800,
// so only the E0 is consumed.
TEST(Utf8Decode, WellFormedAndMalformedSequences) {
  const std::vector<DecodeCase> cases = {
      // Well-formed, at the edges of each length.
      {"A", U'A', 1, true},
      {"\x00"sv, 0, 1, true},
      {"\x7F", 0x7F, 1, true},
      {"\xC2\x80", 0x80, 2, true},
      {"\xC3\xA9", 0xE9, 2, true},
      {"\xDF\xBF", 0x7FF, 2, true},
      {"\xE0\xA0\x80", 0x800, 3, true},
      {"\xED\x9F\xBF", 0xD7FF, 3, true},
      {"\xEE\x80\x80", 0xE000, 3, true},
      {"\xE2\x80\xA8", 0x2028, 3, true},
      {"\xEF\xBF\xBF", 0xFFFF, 3, true},
      {"\xF0\x90\x80\x80", 0x10000, 4, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      // Only the first character counts.
      {"\xC3\xA9xyz", 0xE9, 2, true},
      // Overlong forms.
      {"\xC0\x80", kReplacement, 1, false},
      {"\xC1\xBF", kReplacement, 1, false},
      {"\xE0\x80\x80", kReplacement, 1, false},
      {"\xE0\x9F\xBF", kReplacement, 1, false},
      {"\xF0\x80\x80\x80", kReplacement, 1, false},
      {"\xF0\x8F\xBF\xBF", kReplacement, 1, false},
      // Surrogates.
      {"\xED\xA0\x80", kReplacement, 1, false},
      {"\xED\xBF\xBF", kReplacement, 1, false},
      // Beyond U+10FFFF, and leads that can only start such sequences.
      {"\xF4\x90\x80\x80", kReplacement, 1, false},
      {"\xF5\x80\x80\x80", kReplacement, 1, false},
      {"\xF7\xBF\xBF\xBF", kReplacement, 1, false},
      {"\xF8\x88\x80\x80\x80", kReplacement, 1, false},
      {"\xFF", kReplacement, 1, false},
      {"\xFE", kReplacement, 1, false},
      // A continuation byte on its own.
      {"\x80", kReplacement, 1, false},
      {"\xBF", kReplacement, 1, false},
      // Truncated at the end of the text.
      {"\xC3", kReplacement, 1, false},
      {"\xE2\x82", kReplacement, 1, false},
      {"\xF0\x9F\x98", kReplacement, 1, false},
      // Broken by a byte that is not a continuation.
      {"\xC3(", kReplacement, 1, false},
      {"\xE2(\xA8", kReplacement, 1, false},
      {"\xE2\x80(", kReplacement, 1, false},
      {"\xF0\x9F\x98(", kReplacement, 1, false},
      {"\xC3\xC3\xA9", kReplacement, 1, false},
  };
  for (const DecodeCase& c : cases) {
    // Attaches the case's bytes to any failure, so a failing entry can be told apart inside the
    // loop.
    SCOPED_TRACE(printable(c.bytes));
    const Decoded d = decode(c.bytes, 0);
    EXPECT_EQ(d.codePoint, c.codePoint);
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(d.valid, c.valid);
  }
}

TEST(Utf8Decode, DecodesAtAnOffsetAndStopsAtTheEndOfTheText) {
  // "é" then "€", then the first two bytes of "€" cut off by the view.
  const std::string_view text = "\xC3\xA9\xE2\x82\xAC\xE2\x82\xAC";
  // Offset 2 is the lead byte E2 of the first euro sign, which takes three bytes.
  EXPECT_EQ(decode(text, 2).codePoint, U'\u20AC');
  EXPECT_EQ(decode(text, 2).length, 3);
  // The view ends after E2 82, so decode at offset 5 must not read the AC beyond it and reports
  // one invalid byte instead.
  const Decoded cut = decode(text.substr(0, 7), 5);
  EXPECT_FALSE(cut.valid);
  EXPECT_EQ(cut.length, 1);
}

TEST(Utf8Repair, ReplacesEachStrayByteByOneReplacementCharacter) {
  // r1 to r4 hold one to four replacement characters, one per byte of a broken sequence: C0 80
  // becomes r2 and F0 80 80 80 becomes r4.
  const std::string r1 = std::string(kFFFD);
  const std::string r2 = r1 + r1;
  const std::string r3 = r2 + r1;
  const std::string r4 = r3 + r1;
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"nul\x00inside"sv, std::string("nul\x00inside"sv)},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBD", r1},  // A real U+FFFD stays one.
      {"a\xFFz", "a" + r1 + "z"},
      {"\xC0\x80", r2},
      {"\xE0\x80\x80", r3},
      {"\xF0\x80\x80\x80", r4},
      {"\xED\xA0\x80", r3},
      {"\xED\xA0\x80\xED\xB0\x80", r3 + r3},  // An encoded surrogate pair.
      {"\xF4\x90\x80\x80", r4},
      {"x\xE2\x82", "x" + r2},
      {"\xE2\x82y", r2 + "y"},
      {"\xF0\x9F\x98", r3},
      {"\x80\x80\x80", r3},
      // A broken sequence does not swallow the character that interrupts it.
      {"\xE2\xC3\xA9", r1 + "\xC3\xA9"},
      {"\xF0\x9F\xE2\x82\xAC", r2 + "\xE2\x82\xAC"},
      {"\xC3"
       "A",
       r1 + "A"},
  };
  for (const auto& [bytes, repaired] : cases) {
    SCOPED_TRACE(printable(bytes));
    EXPECT_EQ(repair(bytes), repaired);
    // Text counts as valid exactly when repair leaves it unchanged, so both functions must judge
    // each byte the same way.
    EXPECT_EQ(isValid(bytes), bytes == repaired);
    // Whatever the input, repair's output must itself be valid.
    EXPECT_TRUE(isValid(repair(bytes)));
  }
}

TEST(Utf8Append, WritesTheShortestFormAtEachLengthBoundary) {
  const std::vector<std::pair<char32_t, std::string_view>> cases = {
      {0, "\x00"sv},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [codePoint, bytes] : cases) {
    // Cast so that the trace shows the code point as a number.
    SCOPED_TRACE(static_cast<uint32_t>(codePoint));
    std::string out = "<";
    append(out, codePoint);
    EXPECT_EQ(out, "<" + std::string(bytes));
    // Decoding the expected bytes must give back the same code point and consume every byte, so
    // append and decode agree at each boundary.
    const Decoded back = decode(bytes, 0);
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(back.codePoint, codePoint);
    EXPECT_EQ(back.length, static_cast<int>(bytes.size()));
  }
}

}  // namespace
}  // namespace tarnwick::utf8
