#include "vision/page/value_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/sensitive.h"

namespace tarnwick::vision {
namespace {

TEST(ValueReading, WordsThatMayHoldValues) {
  EXPECT_TRUE(mayHoldValue("10.0.4.12"));
  EXPECT_TRUE(mayHoldValue("ops@example.com"));
  EXPECT_TRUE(mayHoldValue("DB_HOST"));
  EXPECT_TRUE(mayHoldValue("https://example.com"));
  EXPECT_TRUE(mayHoldValue("example.com"));
  EXPECT_TRUE(mayHoldValue("870214-2134567"));
  EXPECT_TRUE(mayHoldValue("주민등록번호870214"));
  // Words of prose, and marks at a word's ends.
  EXPECT_FALSE(mayHoldValue("Contact"));
  EXPECT_FALSE(mayHoldValue("today."));
  EXPECT_FALSE(mayHoldValue("Note:"));
  EXPECT_FALSE(mayHoldValue("-"));
  EXPECT_FALSE(mayHoldValue("이메일"));
  EXPECT_FALSE(mayHoldValue(""));
  // Years, amounts and times.
  EXPECT_FALSE(mayHoldValue("2024년"));
  EXPECT_FALSE(mayHoldValue("30%"));
  EXPECT_FALSE(mayHoldValue("3:42"));
}

TEST(ValueReading, AJoiningMarkPutIn) {
  using Texts = std::vector<std::string>;
  const Texts word{"h", "r", "t", "e", "a", "m"};
  EXPECT_EQ(markPutIn(word, Texts{"h", "r", ".", "t", "e", "a", "m"}), 2u);
  EXPECT_EQ(markPutIn(Texts{"0", "1", "0", "8"}, Texts{"0", "1", "0", "-", "8"}), 3u);
  // Another glyph put in, a glyph changed beside the mark, or none put in.
  EXPECT_EQ(markPutIn(word, Texts{"h", "r", "x", "t", "e", "a", "m"}), std::nullopt);
  EXPECT_EQ(markPutIn(word, Texts{"h", "r", ".", "f", "e", "a", "m"}), std::nullopt);
  EXPECT_EQ(markPutIn(word, word), std::nullopt);
}

TEST(ValueReading, TheReadingAtHandUnlessAnotherIsTrustedMore) {
  const double higher[] = {61.5, 88.0};
  EXPECT_EQ(trustedReading(higher), 1u);
  const double lower[] = {88.0, 61.5};
  EXPECT_EQ(trustedReading(lower), 0u);
  const double equal[] = {70.0, 70.0};
  EXPECT_EQ(trustedReading(equal), 0u);
  const double alone[] = {12.0};
  EXPECT_EQ(trustedReading(alone), 0u);
}

TEST(ValueReading, ReadingsNearEachOther) {
  using Texts = std::vector<std::string>;
  const Texts comma{"a", "@", "b", ",", "k", "r"};
  // Marks read otherwise, put in or left out, and a letter read otherwise.
  EXPECT_TRUE(nearReading(comma, Texts{"a", "@", "b", ".", "k", "r"}));
  EXPECT_TRUE(nearReading(Texts{"s", ";", "/", "x"}, Texts{"s", ":", "/", "/", "x"}));
  EXPECT_TRUE(nearReading(Texts{"H", "/", "7", "K"}, Texts{"H", "7", "K"}));
  EXPECT_TRUE(nearReading(Texts{"r", "S", "2"}, Texts{"r", "5", "2"}));
  EXPECT_TRUE(nearReading(comma, comma));
  // Marks read as other marks, however many: an address's periods as commas.
  EXPECT_TRUE(nearReading(Texts{"1", ",", "2", ",", "3", ",", "4"},
                          Texts{"1", ".", "2", ".", "3", ".", "4"}));
  // A letter or digit put in or left out, or three letters read otherwise.
  EXPECT_FALSE(nearReading(comma, Texts{"a", "@", "b", ".", "k"}));
  EXPECT_FALSE(nearReading(Texts{"a", "b"}, Texts{"x", "a", "b"}));
  EXPECT_FALSE(nearReading(comma, Texts{"e", "@", "h", ",", "k", "x"}));
}

TEST(ValueReading, ValuesTheRulesReportWhole) {
  buildDetection();
  EXPECT_TRUE(reportedWhole("Mail ", "help@mail.example.net", " today"));
  EXPECT_TRUE(reportedWhole("", "https://example.com/docs", ""));
  EXPECT_TRUE(reportedWhole("카드 ", "4111-1111-1111-1111", ""));
  // The rest of the line counts: the start of a link before the word.
  EXPECT_TRUE(reportedWhole("Docs https:", "//example.com/docs", ""));
  // Misread, or in part only, or none at all.
  EXPECT_FALSE(reportedWhole("Mail ", "help@mail,example,net", ""));
  EXPECT_FALSE(reportedWhole("", "https;//example.com/docs", ""));
  EXPECT_FALSE(reportedWhole("카드 ", "4111-1111-1111-1112", ""));
  EXPECT_FALSE(reportedWhole("", "Contact", ""));
  EXPECT_FALSE(reportedWhole("", "", ""));
}

}  // namespace
}  // namespace tarnwick::vision
