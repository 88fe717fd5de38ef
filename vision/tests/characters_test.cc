#include "vision/characters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::vision {
namespace {

TEST(Characters, AreExtendedGraphemeClusters) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> characters;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"ASCII", "a-,", {"a", "-", ","}},
      {"hyphen with a combining long solidus", "-\xCC\xB8-", {"-\xCC\xB8", "-"}},
      {"comma with a combining acute", ",\xCC\x81,", {",\xCC\x81", ","}},
      {"CR LF is one", "a\r\nb", {"a", "\r\n", "b"}},
      {"Hangul syllables", "\xED\x95\x9C\xEA\xB8\x80", {"\xED\x95\x9C", "\xEA\xB8\x80"}},
      {"Hangul jamo L V T",
       "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB",
       {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"}},
      {"family emoji joined by ZWJ",
       "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7x",
       {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "x"}},
      {"flag: two regional indicators",
       "\xF0\x9F\x87\xB0\xF0\x9F\x87\xB7",
       {"\xF0\x9F\x87\xB0\xF0\x9F\x87\xB7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> got;
    for (std::string_view character : charactersOf(c.text)) got.emplace_back(character);
    EXPECT_EQ(got, c.characters);
  }
}

}  // namespace
}  // namespace tarnwick::vision
