#include "vision/event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

namespace tarnwick::vision {
namespace {

std::string encoded(const EventObject& object) { return encodeEvent(object).value_or("<dropped>"); }

std::string textLine(std::string text) {
  return encoded(EventObject().set("message", std::move(text)));
}

TEST(EncodeEvent, StringsEscapeQuotesSolidusAndControlsOnly) {
  EXPECT_EQ(textLine("a/b"), "{\"message\":\"a\\/b\"}\n");
  EXPECT_EQ(textLine("unknown option --x/\ny"), "{\"message\":\"unknown option --x\\/\\ny\"}\n");
  EXPECT_EQ(textLine("\"\\\b\f\r\t\x01\x1f"),
            "{\"message\":\"\\\"\\\\\\b\\f\\r\\t\\u0001\\u001f\"}\n");
  // Korean and other non-ASCII text, and the HTML characters, as themselves.
  EXPECT_EQ(textLine("\xED\x95\x9C\xEA\xB8\x80 <&>"),
            "{\"message\":\"\xED\x95\x9C\xEA\xB8\x80 <&>\"}\n");
}

TEST(EncodeEvent, IntegersStayIntegers) {
  EXPECT_EQ(encoded(EventObject().set("ms", int64_t{0})), "{\"ms\":0}\n");
  EXPECT_EQ(encoded(EventObject().set("v", std::numeric_limits<int64_t>::min())),
            "{\"v\":-9223372036854775808}\n");
  EXPECT_EQ(encoded(EventObject().set("v", std::numeric_limits<int64_t>::max())),
            "{\"v\":9223372036854775807}\n");
}

TEST(EncodeEvent, DoublesReadBackExactly) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> fraction(-1.0, 2.0);
  for (int i = 0; i < 2000; ++i) {
    const double values[] = {fraction(random), std::round(fraction(random) * 1e4) / 1e4,
                             static_cast<double>(static_cast<float>(fraction(random)))};
    for (double v : values) {
      const std::string line = encoded(EventObject().set("v", v));
      const std::string number = line.substr(5, line.size() - 7);
      EXPECT_EQ(std::strtod(number.c_str(), nullptr), v) << line;
    }
  }
  EXPECT_EQ(encoded(EventObject().set("box", Box{0.1, -0.0, 1.0, 0.25})),
            "{\"box\":[0.1,-0,1,0.25]}\n");
  EXPECT_TRUE(std::signbit(std::strtod("-0", nullptr)));
}

TEST(EncodeEvent, RecordsNestAndKeysAreUnique) {
  EventObject word;
  word.set("start", int64_t{0}).set("end", int64_t{3}).set("box", Box{0, 0, 0.5, 0.5});
  EventObject line;
  line.set("text", std::string("abc")).set("words", std::vector<EventObject>{word});
  line.set("text", std::string("abd"));  // Replaces, keeps one key.
  const nlohmann::json parsed = nlohmann::json::parse(encoded(line));
  EXPECT_EQ(parsed, nlohmann::json::parse(
                        R"({"text":"abd","words":[{"start":0,"end":3,"box":[0,0,0.5,0.5]}]})"));
  EXPECT_EQ(encoded(EventObject().set("lines", std::vector<EventObject>{})), "{\"lines\":[]}\n");
}

TEST(EncodeEvent, NumbersJsonCannotExpressDropTheEvent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(encodeEvent(EventObject().set("confidence", nan)));
  EXPECT_FALSE(encodeEvent(EventObject().set("box", Box{0, 0, -inf, 0})));
  EventObject record;
  record.set("confidence", inf);
  EXPECT_FALSE(encodeEvent(EventObject().set("lines", std::vector<EventObject>{record})));
}

}  // namespace
}  // namespace tarnwick::vision
