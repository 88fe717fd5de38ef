#include "windows-sandbox/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::sandbox {
namespace {

TEST(Quote, EscapesWhatWouldNotShowAsItself) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"x", R"("x")"},
      {R"(--cwd=C:\w)", R"("--cwd=C:\\w")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"\xff\xfe", R"("\xff\xfe")"},                                 // Not UTF-8.
      {"\xc3", R"("\xc3")"},                                         // A sequence cut short.
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                         // An encoded surrogate.
      {"caf\xc3\xa9 \xed\x95\x9c", "\"caf\xc3\xa9 \xed\x95\x9c\""},  // Letters of any script.
      {"a\xc2\xa0"
       "b",
       R"("a\u00a0b")"},                             // No-break space: not printable.
      {"\xe2\x80\x8b", R"("\u200b")"},               // Zero-width space.
      {"\xc2\x85", R"("\u0085")"},                   // A C1 control.
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},       // A tag character beyond U+FFFF.
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // An emoji is a symbol.
      {"-", R"("-")"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(quote(text), expected) << expected;
}

}  // namespace
}  // namespace tarnwick::sandbox
