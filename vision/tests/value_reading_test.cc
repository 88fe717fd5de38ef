#include "vision/page/value_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace tarnwick::vision
