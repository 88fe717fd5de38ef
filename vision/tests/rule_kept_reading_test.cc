#include "vision/page/rule_kept_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf8.h"

namespace tarnwick::vision {
namespace {

// A reading of text (blanks between words) whose glyphs stand 10 pixels
// wide side by side, a blank taking 5, each read with the given confidence.
ReadLine readingOf(const std::u32string& text, std::vector<float> certainties) {
  ReadLine line;
  int x = 0;
  size_t at = 0;
  for (const char32_t c : text) {
    utf8::append(line.text, c);
    if (c == U' ') {
      x += 5, ++at;
      continue;
    }
    line.glyphs.push_back({at, at + 1, x, 0, x + 10, 20});
    x += 10, ++at;
  }
  line.certainties = std::move(certainties);
  return line;
}

TEST(RuleKeptReading, FinalConsonantsTakenWhereReadWithMoreConfidence) {
  struct Case {
    std::u32string apart, kept;
    std::vector<float> apartCertainty, keptCertainty;
    std::string expected;
  };
  const std::vector<Case> cases{
      // A foot lost with the rule (ㅁ read as ㄱ, ㅇ lost) given back.
      {U"닥당자 02", U"담당자 02", {60, 90, 90, 95, 95}, {80, 90, 90, 95, 95}, "담당자 02"},
      {U"이요", U"이용", {90, 70}, {90, 85}, "이용"},
      // Read with less confidence with the rule kept: kept as it was.
      {U"상담", U"상당", {90, 90}, {90, 60}, "상담"},
      // The rule read as a vowel (기 as 그), or a final lost: not a foot.
      {U"보기", U"보그", {90, 80}, {90, 95}, "보기"},
      {U"정책", U"정채", {90, 80}, {90, 95}, "정책"},
      // Not as many syllables over the run, or other glyphs among them.
      {U"상담", U"상담하", {90, 50}, {90, 95, 95}, "상담"},
      {U"닥당", U"담x", {50, 90}, {95, 95}, "닥당"},
      // Latin and digits are never changed.
      {U"ok 12", U"ok 13", {50, 50, 50, 50}, {95, 95, 95, 95}, "ok 12"},
  };
  for (const Case& c : cases) {
    const ReadLine apart = readingOf(c.apart, c.apartCertainty);
    const ReadLine merged = withStrokesOnRule(apart, readingOf(c.kept, c.keptCertainty));
    EXPECT_EQ(merged.text, c.expected);
    // The glyphs and their ranges stay.
    ASSERT_EQ(merged.glyphs.size(), apart.glyphs.size());
    for (size_t i = 0; i < apart.glyphs.size(); ++i) {
      EXPECT_EQ(merged.glyphs[i].start, apart.glyphs[i].start);
      EXPECT_EQ(merged.glyphs[i].left, apart.glyphs[i].left);
    }
  }
}

TEST(RuleKeptReading, UnderscoresInBlanks) {
  // kept reads an underscore (its glyph 10 wide) where apart has a blank.
  ReadLine apart = readingOf(U"ab cd", {90, 90, 90, 90});
  ReadLine kept = readingOf(U"ab_cd", {90, 90, 80, 90, 90});
  kept.glyphs[2].left = 18, kept.glyphs[2].right = 27;
  const ReadLine merged = withStrokesOnRule(apart, kept);
  EXPECT_EQ(merged.text, "ab_cd");
  ASSERT_EQ(merged.glyphs.size(), 5u);
  EXPECT_EQ(merged.glyphs[2].start, 2u);
  EXPECT_EQ(merged.glyphs[2].left, 18);
  EXPECT_EQ(merged.glyphs[3].start, 3u);
  EXPECT_EQ(merged.certainties.size(), 5u);
  // An underscore over a glyph of apart, or none read: the blank stays.
  kept.glyphs[2].left = 2, kept.glyphs[2].right = 8;
  EXPECT_EQ(withStrokesOnRule(apart, kept).text, "ab cd");
  EXPECT_EQ(withStrokesOnRule(apart, readingOf(U"ab cd", {99, 99, 99, 99})).text, "ab cd");
}

}  // namespace
}  // namespace tarnwick::vision
