/*
 * Checks looksRandom and luhn with tables of cases; each case pairs a label, a text and the
 * expected answer, and SCOPED_TRACE attaches the label to any failure. The looksRandom cases
 * either hold entropy fixed and vary the character classes, or hold the classes fixed and vary the
 * entropy. Some use characters made of several code points or canonically equivalent spellings.
 * The luhn cases cover the 13 to 19 digit range, digits from other scripts, and characters that
 * are skipped.
 */
#include "vision/validators.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::vision {
namespace {

struct Case {
  const char* label;
  icu::UnicodeString text;
  bool expected;
};

// Each distinct character then appears exactly twice, so entropy is log2 of the number of distinct
// characters: 16 gives exactly 4 bits.
icu::UnicodeString twice(const icu::UnicodeString& text) { return text + text; }

// Sixteen different token characters, among them digits and letters of both cases.
const icu::UnicodeString kSixteen(u"aB3+/_-xYz9QrStK");

TEST(LooksRandom, NeedsANumberAndALetterWithCase) {
  // Apart from the Roman numerals, every text has 32 different characters,
  // 5 bits each, so only the classes of its characters decide.
  const std::vector<Case> cases = {
      {"empty", u"", false},
      {"letters without a digit", u"abcdefghijklmnopqrstuvwxyzABCDEF", false},
      {"digits and signs without a letter", u"0123456789+/_-=!#$%&*()[]{}<>?@.", false},
      {"upper-case letters and digits", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", true},
      {"lower-case letters and digits", u"abcdefghijklmnopqrstuvwxyz012345", true},
      {"Greek capitals and Arabic-Indic digits", u"ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ٠١٢٣٤٥٦٧", true},
      {"uncased Hebrew letters and digits", u"אבגדהוזחטיךכלםמןנסעףפץ0123456789", false},
      {"title-case letters are neither case", u"ǅǈǋǲᾈᾉᾊᾋᾌᾍᾎᾏᾘᾙᾚᾛᾜᾝᾞᾟᾨᾩᾪᾫᾬᾭᾮᾯ0123", false},
      {"letters with a combining mark are still lower-case",
       u"a\u0323b\u0323c\u0323d\u0323e\u0323f\u0323g\u0323h\u0323"
       u"i\u0323j\u0323k\u0323l\u0323m\u0323n\u0323o\u0323p\u0323"
       u"0123456789+/_-=!",
       true},
      {"Roman numerals are upper-case numbers, each here twice", twice(u"ⅠⅡⅢⅣⅤⅥⅦⅧⅨⅩⅪⅫⅬⅭⅮⅯ"), true},
  };
  // Roman case: 16 distinct numerals twice each give exactly 4 bits, so only their classes decide.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(looksRandom(c.text), c.expected);
  }
}

TEST(LooksRandom, NeedsFourBitsPerCharacter) {
  icu::UnicodeString uneven = twice(kSixteen);
  // Replaces the final 'K' with 'a': 'a' three times, 'K' once and 14 others twice among 32, about
  // 3.98 bits.
  uneven.setCharAt(uneven.length() - 1, kSixteen[0]);
  // 40 hex digits: 8 thrice and 8 twice give about 3.97 bits; "==" adds a 17th character, log2 17
  // ≈ 4.09; CR LF is one cluster, so 15 characters, log2 15 ≈ 3.91.
  const std::vector<Case> cases = {
      {"16 characters twice each: exactly 4 bits", twice(kSixteen), true},
      {"one made a copy of another", uneven, false},
      {"hex digits twice each", twice(u"0123456789abcdef"), true},
      {"40 hex digits, as evenly spread as they can be", twice(u"0123456789abcdef") + u"01234567",
       false},
      {"padding is a character too: 17 characters twice each", twice(kSixteen) + u"==", true},
      {"CR LF is one character: 15 characters twice each", twice(u"aB3+/_-xYz9QrS\r\n"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(looksRandom(c.text), c.expected);
  }
}

TEST(LooksRandom, CountsCanonicallyEquivalentCharactersAsOne) {
  // Fourteen different characters twice each, then two more twice each:
  // 16 characters and 4 bits, unless the last two are one character.
  const icu::UnicodeString fourteen = twice(u"aB3+/_-xYz9QrS");
  // Equivalent spellings share a decomposition, so one character appears four times: 14·(2/32)·4 +
  // (4/32)·3 = 3.875 bits.
  const std::vector<Case> cases = {
      {"é and ë", fourteen + u"\u00E9\u00E9\u00EB\u00EB", true},
      {"é precomposed and decomposed", fourteen + u"\u00E9\u00E9e\u0301e\u0301", false},
      {"Ω and the ohm sign", fourteen + u"\u03A9\u03A9\u2126\u2126", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(looksRandom(c.text), c.expected);
  }
}

// Trace "0000000000018": 8 undoubled plus 1 doubled to 2 sums to 10. In the test card, 4 doubled
// is 8, seven doubled ones add 14 and eight undoubled add 8, for 30. The value 19 in last place
// becomes 19−9 = 10.
TEST(Luhn, ChecksThirteenToNineteenDigits) {
  const std::vector<Case> cases = {
      {"empty", u"", false},
      {"thirteen zeros", u"0000000000000", true},
      {"second-last digit doubled", u"0000000000018", true},
      {"last digit not doubled", u"0000000000081", false},
      {"twelve digits", u"000000000000", false},
      {"twenty digits", u"00000000000000000000", false},
      {"test card", u"4111111111111111", true},
      {"test card with a wrong check digit", u"4111111111111112", false},
      {"spaces and hyphens between digits", u"4111 1111-1111 1111", true},
      {"letters are skipped", u"card 4111 1111 1111 1111 ok", true},
      {"full-width digits", u"４１１１ １１１１ １１１１ １１１１", true},
      {"full-width digits with a wrong check digit", u"４１１１ １１１１ １１１１ １１１２", false},
      {"Arabic-Indic digits", u"٤١١١ ١١١١ ١١١١ ١١١١", true},
      {"Arabic-Indic digits with a wrong check digit", u"٤١١١ ١١١١ ١١١١ ١١١٢", false},
      {"a fraction is skipped", u"4111 1111 1111 1111\u00BD", true},
      {"a keycap digit is more than one code point and skipped", u"4111 1111 1111 1111 5\u20E3",
       true},
      {"twelve digits and a fraction", u"0000 0000 0000 \u00BD", false},
      {"a whole value of 19 counts as 10", u"000000000000\u2472", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(luhn(c.text), c.expected);
  }
}

}  // namespace
}  // namespace tarnwick::vision
