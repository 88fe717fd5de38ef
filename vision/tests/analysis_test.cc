/*
 * Tests the analysis layer: rounding and flipping of normalized rectangles into Box values, the
 * choice of recognition languages, word records with UTF-16 offsets, glyph-union boxes of
 * RecognizedText, and full recognition of fixture pictures for text, reading order and findings.
 * The fixture tests decode PNGs from TARNWICK_VISION_FIXTURES and run the installed Tesseract
 * models, so their results depend on which traineddata files the model folder holds. Tests that
 * need word records or findings call buildWordRegex or buildDetection first.
 */
#include "vision/analysis.h"
#include "vision/sensitive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace tarnwick::vision {
namespace {

// Values are rounded to four places on the double product, half away from zero: 0.00025 goes up to
// 0.0003, but 0.00015 times 10000 is just below 1.5 in double, so it goes down to 0.0001.
TEST(Box, RoundsTheDoubleProductHalfAwayFromZero) {
  struct Case {
    double value;
    double rounded;
  };
  const std::vector<Case> cases = {
      {0.12345, 0.1235}, {0.00025, 0.0003}, {0.5, 0.5}, {0.00015, 0.0001},  // 1.4999... below
      {1.0, 1.0},        {0.99995, 1.0},    {0.0, 0.0}, {-0.00004, -0.0},  {-0.00005, -0.0001},
  };
  // The sign bit is checked on its own because EXPECT_EQ holds -0.0 equal to 0.0, and tiny
  // negatives must keep their negative zero.
  for (const Case& c : cases) {
    // As the x of a rectangle, and as its width.
    const Box b = box({c.value, 0, std::fabs(c.value), 0});
    EXPECT_EQ(b[0], c.rounded) << c.value;
    EXPECT_EQ(std::signbit(b[0]), std::signbit(c.rounded)) << c.value;
    EXPECT_EQ(b[2], std::fabs(c.rounded)) << c.value;
  }
}

// The top edge's distance from the top is 1 - (y + height): for y 0.25 and height 0.5 that is 1 -
// 0.75 = 0.25.
TEST(Box, YIsTheDistanceOfTheTopEdgeFromTheTop) {
  // Origin bottom left: a rectangle from y 0.25 up to 0.75 has its top edge
  // 0.25 below the image's top.
  EXPECT_EQ(box({0.1, 0.25, 0.5, 0.5}), (Box{0.1, 0.25, 0.5, 0.5}));
  const Box atTop = box({0, 0.5, 1, 0.5});
  EXPECT_EQ(atTop[1], 0.0);
  EXPECT_FALSE(std::signbit(atTop[1]));
  // 1 - 1.00001 gives -0.00001, which rounds to negative zero rather than plain zero.
  const Box above = box({0, 0.5, 1, 0.50001});  // Greatest y 1.00001.
  EXPECT_EQ(above[1], 0.0);
  EXPECT_TRUE(std::signbit(above[1]));
  // Standard form: a negative width or height covers the same area.
  EXPECT_EQ(box({0.6, 0.75, -0.5, -0.5}), (Box{0.1, 0.25, 0.5, 0.5}));
}

// Requested codes are kept in request order, matched by exact case, duplicates included; when none
// match, or nothing is supported, the result is English alone.
TEST(RecognitionLanguages, SupportedCodesInOrderElseEnglish) {
  const std::vector<std::string> supported{"en-US", "ko-KR"};
  using Codes = std::vector<std::string>;
  EXPECT_EQ(recognitionLanguages({"ko-KR", "en-US"}, supported), (Codes{"ko-KR", "en-US"}));
  EXPECT_EQ(recognitionLanguages({"ko-KR", "fr-FR", "en-US"}, supported),
            (Codes{"ko-KR", "en-US"}));
  // Neither code matches by case, so this is the English fall-back, not a match of "en-us".
  EXPECT_EQ(recognitionLanguages({"en-us", "KO-kr"}, supported), (Codes{"en-US"}));
  EXPECT_EQ(recognitionLanguages({"ja-JP"}, supported), (Codes{"en-US"}));
  EXPECT_EQ(recognitionLanguages({"ko-KR", "ko-KR"}, supported), (Codes{"ko-KR", "ko-KR"}));
  EXPECT_EQ(recognitionLanguages({"ko-KR"}, std::nullopt), (Codes{"en-US"}));
  EXPECT_EQ(recognitionLanguages({"ko-KR"}, std::vector<std::string>{}), (Codes{"en-US"}));
}

// A candidate whose glyph i covers UTF-16 units [ranges[i][0], ranges[i][1])
// and pixels 10 × i to 10 × i + 8 of a 100 × 100 image.
RecognizedText candidate(const std::string& text,
                         const std::vector<std::array<size_t, 2>>& ranges) {
  std::vector<RecognizedText::Glyph> glyphs;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const int left = static_cast<int>(10 * i);
    // Every glyph spans pixels 20 to 30 vertically, so any range of them normalizes to y 0.7 and
    // height 0.1.
    glyphs.push_back({ranges[i][0], ranges[i][1], left, 20, left + 8, 30});
  }
  return RecognizedText(text, 0.5f, glyphs, 100, 100);
}

std::vector<std::array<int64_t, 2>> offsetsOf(const std::vector<EventObject>& words) {
  std::vector<std::array<int64_t, 2>> offsets;
  for (const EventObject& w : words) {
    // -1 marks a missing start or end key, so a record lacking either fails the comparison.
    int64_t start = -1, end = -1;
    for (const auto& [key, value] : w.members()) {
      if (key == "start") start = std::get<int64_t>(value);
      if (key == "end") end = std::get<int64_t>(value);
    }
    offsets.push_back({start, end});
  }
  return offsets;
}

TEST(WordBoxes, RunsOfNonWhiteSpaceWithTheirUtf16Offsets) {
  buildWordRegex();
  using Offsets = std::vector<std::array<int64_t, 2>>;
  // An emoji of two units, a blank, two letters.
  const std::string emoji = "\xF0\x9F\x98\x80 ab";
  // The emoji is two UTF-16 units under one glyph, so the blank sits at unit 2 and "ab" runs from
  // 3 to 5.
  EXPECT_EQ(offsetsOf(wordBoxes(candidate(emoji, {{0, 2}, {3, 4}, {4, 5}}),
                                icu::UnicodeString::fromUTF8(emoji))),
            (Offsets{{0, 2}, {3, 5}}));
  // A run that starts with a combining mark after a blank gives no record;
  // the runs around it keep theirs.
  const std::string mark =
      "ab \xCC\x81"
      "cd ef";
  // Units: "ab" 0–2, blank 2, mark 3, "cd" 4–6, blank 6, "ef" 7–9; only the run starting with the
  // mark is dropped.
  EXPECT_EQ(
      offsetsOf(wordBoxes(candidate(mark, {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {5, 6}, {7, 8}, {8, 9}}),
                          icu::UnicodeString::fromUTF8(mark))),
      (Offsets{{0, 2}, {7, 9}}));
  // A run with no glyph gives no record: no fall-back to the line's box.
  EXPECT_EQ(offsetsOf(wordBoxes(candidate("ab cd", {{0, 2}}), icu::UnicodeString("ab cd"))),
            (Offsets{{0, 2}}));
  // Blank-only and empty text both give no records.
  EXPECT_TRUE(wordBoxes(candidate("   ", {}), icu::UnicodeString("   ")).empty());
  EXPECT_TRUE(wordBoxes(candidate("", {}), icu::UnicodeString()).empty());
}

// Worked numbers: "ab" touches glyphs at pixels 0–8 and 10–18, so x is 0 and width 18/100; bottom
// 30 gives y (100 − 30)/100.
TEST(RecognizedText, RangeBoxIsTheUnionOfTheGlyphsItTouches) {
  const RecognizedText text = candidate("ab cd", {{0, 1}, {1, 2}, {3, 4}, {4, 5}});
  const std::optional<NormalizedRect> ab = text.boundingBox(0, 2);
  ASSERT_TRUE(ab);
  EXPECT_DOUBLE_EQ(ab->x, 0.0);
  EXPECT_DOUBLE_EQ(ab->width, 0.18);
  EXPECT_DOUBLE_EQ(ab->y, 0.7);  // Bottom 30 of 100, counted from the bottom.
  EXPECT_DOUBLE_EQ(ab->height, 0.1);
  // Units 1 to 4 touch glyphs 1 and 2, pixels 10–28, giving x 0.1 and width 0.18.
  const std::optional<NormalizedRect> bc = text.boundingBox(1, 3);  // "b c"
  ASSERT_TRUE(bc);
  EXPECT_DOUBLE_EQ(bc->x, 0.1);
  EXPECT_DOUBLE_EQ(bc->width, 0.18);
  // Unit 2 is the blank, which no glyph covers; the range starting at 5 lies past every glyph.
  EXPECT_FALSE(text.boundingBox(2, 1));  // The blank alone.
  EXPECT_FALSE(text.boundingBox(5, 3));  // Past the end.
}

// A picture of fixtures/ (made by fixtures/make-fixtures).
std::optional<Image> fixture(const std::string& name) {
  // A missing file gives an empty stream; callers assert that decoding succeeded.
  std::ifstream file(std::string(TARNWICK_VISION_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return decodeImage(bytes.str());
}

// lines.png: three lines, English, Korean, English.
std::optional<Image> linesImage() { return fixture("lines.png"); }

std::vector<std::string> textsOf(const Analysis& analysis) {
  std::vector<std::string> texts;
  for (const EventObject& line : analysis.lines) {
    for (const auto& [key, value] : line.members()) {
      if (key == "text") texts.push_back(std::get<std::string>(value));
    }
  }
  return texts;
}

TEST(Analyze, RecognisesKnownLinesInReadingOrder) {
  buildWordRegex();
  const std::optional<Image> image = linesImage();
  ASSERT_TRUE(image);
  Options options;
  options.words = true;
  const Analysis analysis = analyze(*image, options);
  EXPECT_EQ(textsOf(analysis), (std::vector<std::string>{
                                   "Quarterly report 2024",
                                   "\xEC\x84\x9C\xEC\x9A\xB8\xED\x8A\xB9\xEB\xB3\x84\xEC\x8B\x9C "
                                   "\xEA\xB0\x95\xEB\x82\xA8\xEA\xB5\xAC "
                                   "\xED\x85\x8C\xED\x97\xA4\xEB\x9E\x80\xEB\xA1\x9C",
                                   "Total due 1234.56 EUR"}));
  // Starting below any valid y, each line's y must exceed the last, so the lines come top to
  // bottom.
  double lastY = -1;
  for (const EventObject& line : analysis.lines) {
    std::set<std::string> keys;
    for (const auto& [key, value] : line.members()) {
      keys.insert(key);
      if (key == "box") {
        const Box& b = std::get<Box>(value);
        for (double v : b) {
          EXPECT_GE(v, 0);
          EXPECT_LE(v, 1);
        }
        EXPECT_GT(b[1], lastY);
        lastY = b[1];
      }
      if (key == "confidence") {
        EXPECT_GT(std::get<double>(value), 0.5);
        EXPECT_LE(std::get<double>(value), 1.0);
      }
    }
    // With words on, each line holds exactly these four members.
    EXPECT_EQ(keys, (std::set<std::string>{"text", "confidence", "box", "words"}));
  }
  ASSERT_EQ(analysis.lines.size(), 3u);
  using Offsets = std::vector<std::array<int64_t, 2>>;
  // The second line's three words, their offsets leaving out the single blanks between them.
  for (const auto& [key, value] : analysis.lines[1].members()) {
    if (key == "words") {
      EXPECT_EQ(offsetsOf(std::get<std::vector<EventObject>>(value)),
                (Offsets{{0, 5}, {6, 9}, {10, 14}}));
    }
  }
  EXPECT_TRUE(analysis.sensitive.empty());
}

TEST(Analyze, SensitiveOnlyDropsTheLinesAndWordsWithoutWordsNoWordsKey) {
  buildWordRegex();
  const std::optional<Image> image = linesImage();
  ASSERT_TRUE(image);
  Options options;
  // sensitiveOnly drops lines entirely, words setting or not.
  options.sensitiveOnly = true;
  options.words = true;
  EXPECT_TRUE(analyze(*image, options).lines.empty());

  // Words default off here, so no line may carry a "words" member.
  Options plain;
  plain.languages = {"en-US"};
  const Analysis analysis = analyze(*image, plain);
  ASSERT_FALSE(analysis.lines.empty());
  for (const auto& [key, value] : analysis.lines[0].members()) EXPECT_NE(key, "words");
}

// Collects the string member named key from each record, in order.
std::vector<std::string> textsOf(const std::vector<EventObject>& records, const std::string& key) {
  std::vector<std::string> texts;
  for (const EventObject& record : records) {
    for (const auto& [k, value] : record.members()) {
      if (k == key) texts.push_back(std::get<std::string>(value));
    }
  }
  return texts;
}

// Pages on which the engine's automatic layout drops text: the first
// syllables of Korean lines, short lines, a whole column. Every line comes
// back, whole, in reading order, columns one after the other. (A final
// period the engine does not read is not looked at.)
TEST(Analyze, NoPrintedLineIsLost) {
  struct Case {
    const char* fixture;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"labels.png",
       {"주민등록번호: 900101-1234567", "이메일 홍길동 hong@example.co.kr",
        "카드번호 4111-1111-1111-1111", "전화번호 010-1234-5678 로 연락주세요"}},
      {"short.png",
       {"회의 안건은 다음과 같습니다", "예산", "일정 조정과 담당자 배정을 논의합니다", "끝",
        "연락처 010-2222-3333"}},
      {"columns.png",
       {"회의록 2024년 3월", "참석자 김철수 이영희", "메일 chulsoo.kim@corp.co.kr",
        "다음 회의는 금요일", "Meeting notes, March 2024", "Attendees: Kim, Lee",
        "Mail the notes to the team", "Next meeting on Friday"}},
  };
  buildWordRegex();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::optional<Image> image = fixture(c.fixture);
    ASSERT_TRUE(image);
    // Default options; the final period is stripped below because the engine may not read it.
    std::vector<std::string> texts = textsOf(analyze(*image, Options()).lines, "text");
    for (std::string& text : texts) {
      if (!text.empty() && text.back() == '.') text.pop_back();
    }
    EXPECT_EQ(texts, c.lines);
  }
}

// One finding per line of labels.png, whose lines the engine's own layout drops; kinds and texts
// pair up in line order.
TEST(Analyze, FindingsOfLinesTheLayoutDropped) {
  buildDetection();
  buildWordRegex();
  const std::optional<Image> image = fixture("labels.png");
  ASSERT_TRUE(image);
  const Analysis analysis = analyze(*image, Options());
  EXPECT_EQ(textsOf(analysis.sensitive, "kind"),
            (std::vector<std::string>{"rrn", "email", "card", "phone"}));
  EXPECT_EQ(textsOf(analysis.sensitive, "text"),
            (std::vector<std::string>{"900101-1234567", "hong@example.co.kr", "4111-1111-1111-1111",
                                      "010-1234-5678"}));
}

// Holds only when both the English and Korean models are installed; the fast level keeps
// Latin-script languages only, so Korean drops out.
TEST(TextRecognitionRequest, SupportedLanguagesByLevel) {
  TextRecognitionRequest request;
  EXPECT_EQ(request.supportedRecognitionLanguages(), (std::vector<std::string>{"en-US", "ko-KR"}));
  request.setRecognitionLevel(RecognitionLevel::fast);
  EXPECT_EQ(request.supportedRecognitionLanguages(), (std::vector<std::string>{"en-US"}));
}

}  // namespace
}  // namespace tarnwick::vision
