#include "file-search/fold.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/tests/printable.h"

namespace tarnwick::search {
namespace {

#define FFFD "\xEF\xBF\xBD"

using ::tarnwick::testing::printable;

using Cases = std::vector<std::pair<std::string_view, std::string_view>>;

TEST(FoldText, NormalisesThenLowerCases) {
  const Cases cases = {
      {"", ""},
      {"Hello, World! 0-9_~", "hello, world! 0-9_~"},
      {"ALREADY lower", "already lower"},
      {"@[`{", "@[`{"},  // Neighbours of the ASCII letters stay.
      // Upper-case non-ASCII letters.
      {"\xC3\x89"
       "COLE",
       "\xC3\xA9"
       "cole"},                                                // ÉCOLE
      {"\xC3\x84RCHIV.\xC3\x96L", "\xC3\xA4rchiv.\xC3\xB6l"},  // ÄRCHIV.ÖL
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91",
       "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1"},  // ΣΟΦΊΑ
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2",
       "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},  // ПРИВЕТ
      // Decomposed accents are composed.
      {"e\xCC\x81", "\xC3\xA9"},
      {"E\xCC\x81"
       "COLE",
       "\xC3\xA9"
       "cole"},
      {"\xC3\xA9"
       "cole",
       "\xC3\xA9"
       "cole"},
      {"A\xCC\x8A", "\xC3\xA5"},
      // Singletons that NFC replaces: KELVIN SIGN, OHM SIGN, ANGSTROM SIGN.
      {"\xE2\x84\xAA", "k"},
      {"\xE2\x84\xA6", "\xCF\x89"},
      {"\xE2\x84\xAB", "\xC3\xA5"},
      // The simple mapping: one character for one.
      {"\xC4\xB0", "i"},                         // İ, not "i" with a combining dot.
      {"\xE1\xBA\x9E", "\xC3\x9F"},              // ẞ to ß.
      {"\xC3\x9F", "\xC3\x9F"},                  // ß is not expanded.
      {"\xEF\xAC\x81", "\xEF\xAC\x81"},          // The ligature ﬁ stays.
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // DESERET CAPITAL LONG I, four bytes.
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      // Each stray byte becomes one U+FFFD.
      {"A\xFF"
       "B",
       "a" FFFD "b"},
      {"\xC3", FFFD},
      {"\xED\xA0\x80X", FFFD FFFD FFFD "x"},
      {"\xE2\x82\xC3\x89", FFFD FFFD "\xC3\xA9"},
  };
  for (const auto& [text, folded] : cases) {
    SCOPED_TRACE(printable(text));
    EXPECT_EQ(fold(text), folded);
  }
}

TEST(FoldText, FoldIntoOverwritesAndReusesTheBuffer) {
  std::string out = "some much longer previous content that must go away";
  foldInto("AbC", out);
  EXPECT_EQ(out, "abc");
  out = "previous content, also long enough to hold the next result";
  foldInto("E\xCC\x81T\xC3\x89", out);
  EXPECT_EQ(out, "\xC3\xA9t\xC3\xA9");
  foldInto("", out);
  EXPECT_EQ(out, "");
}

TEST(FoldText, QueryAndNameInEitherFormFoldAlike) {
  const std::vector<std::string_view> forms = {"Caf\xC3\xA9", "CAF\xC3\x89", "cafe\xCC\x81",
                                               "CAFE\xCC\x81", "caf\xC3\xA9"};
  for (const std::string_view form : forms) {
    SCOPED_TRACE(printable(form));
    EXPECT_EQ(fold(form), "caf\xC3\xA9");
  }
}

TEST(FoldLowerCase, LowerCasesWithoutNormalising) {
  const Cases cases = {
      {"", ""},
      {"Archive.TAR.GZ", "archive.tar.gz"},
      {"\xC3\x84RCHIV.\xC3\x96L", "\xC3\xA4rchiv.\xC3\xB6l"},
      {"E\xCC\x81", "e\xCC\x81"},  // Stays decomposed.
      {"\xE2\x84\xAA", "k"},       // KELVIN SIGN has a lower-case mapping of its own.
      {"\xC4\xB0", "i"},
      {"X\xFF", "x" FFFD},
  };
  for (const auto& [text, lower] : cases) {
    SCOPED_TRACE(printable(text));
    EXPECT_EQ(lowerCase(text), lower);
  }
}

TEST(FoldTrimSpace, TrimsUnicodeWhiteSpaceAtBothEnds) {
  const Cases cases = {
      {"", ""},
      {"abc", "abc"},
      {"  abc  ", "abc"},
      {" \t\n\v\f\r", ""},
      {"\t\n\v\f\rq\t\n\v\f\r", "q"},
      {"\xC2\xA0q\xC2\xA0", "q"},          // NO-BREAK SPACE
      {"\xC2\x85q\xC2\x85", "q"},          // NEXT LINE
      {"\xE3\x80\x80q\xE3\x80\x80", "q"},  // IDEOGRAPHIC SPACE
      {"\xE2\x80\x83q\xE2\x80\x83", "q"},  // EM SPACE
      {"\xE2\x80\xA8q\xE2\x80\xA9", "q"},  // LINE and PARAGRAPH SEPARATOR
      {" \xC2\xA0\xE3\x80\x80 \xE2\x80\x83", ""},
      // Inner white space stays.
      {" a b\xC2\xA0"
       "c\xE3\x80\x80"
       "d ",
       "a b\xC2\xA0"
       "c\xE3\x80\x80"
       "d"},
      // Not white space.
      {"\xE2\x80\x8Bq\xE2\x80\x8B", "\xE2\x80\x8Bq\xE2\x80\x8B"},  // ZERO WIDTH SPACE
      {"\xEF\xBB\xBFq", "\xEF\xBB\xBFq"},                          // BYTE ORDER MARK
      {"\xC3\xA9 ", "\xC3\xA9"},
      // Stray bytes are not white space, and trimming stops at them.
      {"\xFF \xFF", "\xFF \xFF"},
      {" \xFF q \xFF ", "\xFF q \xFF"},
      {"q\xA0", "q\xA0"},  // A0 alone is no NO-BREAK SPACE.
      {"q\x85 ", "q\x85"},
      {"q\xE3\x80", "q\xE3\x80"},  // IDEOGRAPHIC SPACE cut short.
      {"q\x80\x80\x80\x80", "q\x80\x80\x80\x80"},
      {"q\xE3\xE3\x80\x80", "q\xE3"},  // A stray lead before a real space.
      {"\xE3\x80\x80\xE3", "\xE3"},
  };
  for (const auto& [text, trimmed] : cases) {
    SCOPED_TRACE(printable(text));
    EXPECT_EQ(trimSpace(text), trimmed);
  }
}

TEST(FoldTrimSpace, ReturnsAViewIntoTheText) {
  const std::string text = "\xE3\x80\x80 query \t";
  const std::string_view trimmed = trimSpace(text);
  EXPECT_EQ(trimmed, "query");
  EXPECT_EQ(trimmed.data(), text.data() + 4);
}

}  // namespace
}  // namespace tarnwick::search
