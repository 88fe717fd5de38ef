/*
 * Tests the lookup that turns a Unicode property name, and an optional value, into a set of code
 * points, or into an error, along with the shared Perl classes. Each test goes through the helpers
 * `found` and `errorOf`, which wrap `unicodeClass` and record failures without stopping the test.
 * The tests pin down several things: how loosely names are matched, what each family of properties
 * yields, which spellings give exactly equal sets, and which lookups fail with which of the two
 * errors. The binary properties are also checked against ICU at every scalar value. The Perl
 * classes must be built once and be reachable from many threads.
 */
#include "file-search/cregex/unicode_classes.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "file-search/cregex/tests/code_point_set_printer.h"

namespace tarnwick::cregex {
namespace {

// Highest code point; the exhaustive ICU comparison loops up to and including it.
constexpr char32_t kMax = 0x10FFFF;
// Number of Unicode scalar values: all 0x110000 code points minus the 0x800 surrogates from 0xD800
// to 0xDFFF, that is 1,114,112 - 2,048 = 1,112,064. The size of `Any` must equal this.
constexpr uint64_t kScalarValues = 0x110000 - 0x800;

using Value = std::optional<std::string_view>;

// Builds the label used in failure messages, e.g. ("sc", "Greek") gives "\p{sc=Greek}", and a name
// with no value, such as "Greek", gives "\p{Greek}".
std::string describe(std::string_view name, Value value) {
  std::string text = "\\p{" + std::string(name);
  if (value) text += "=" + std::string(*value);
  return text + "}";
}

// The set of a class that must exist.
CodePointSet found(std::string_view name, Value value = std::nullopt) {
  // A failed lookup is recorded as a test failure, but whatever set came back is still returned,
  // so the remaining checks of the test keep running.
  UnicodeClassResult result = unicodeClass(name, value);
  EXPECT_FALSE(result.error.has_value()) << describe(name, value);
  return result.set;
}

// Besides returning the error, this checks the rule that a failed lookup carries an empty set. On
// success it returns nullopt, so comparing that with an expected error fails the test.
std::optional<UnicodeClassError> errorOf(std::string_view name, Value value = std::nullopt) {
  const UnicodeClassResult result = unicodeClass(name, value);
  if (result.error) {
    EXPECT_TRUE(result.set.empty()) << describe(name, value);
  }
  return result.error;
}

// Treats each range as closed [lo, hi] and tests it for overlap with [0xD800, 0xDFFF]; e.g.
// {0xD000, 0xD900} has lo <= 0xDFFF and hi >= 0xD800, so it counts as holding surrogates.
bool hasSurrogates(const CodePointSet& set) {
  for (const CodePointRange& r : set.ranges()) {
    if (r.lo <= 0xDFFF && r.hi >= 0xD800) return true;
  }
  return false;
}

// Starts from an empty set, so an empty list gives the empty set.
CodePointSet unionOf(std::initializer_list<CodePointSet> sets) {
  CodePointSet out;
  for (const CodePointSet& s : sets) out.unionWith(s);
  return out;
}

// The spellings below must all give the same set: case, spaces, underscores, hyphens, tabs and
// line feeds are ignored, an "is" prefix is optional on both names and values, the four-letter
// script code works, and a script can also be given as the value of sc or Script.
TEST(UnicodeClasses, LooseNamesOfOneScript) {
  const CodePointSet greek = found("Greek");
  EXPECT_TRUE(greek.contains(0x3B1));  // α
  EXPECT_TRUE(greek.contains(0x3A3));  // Σ
  EXPECT_TRUE(greek.contains(0x1F00));
  EXPECT_FALSE(greek.contains('a'));
  EXPECT_FALSE(greek.contains(0x342));  // Combining perispomeni: Inherited.

  struct Case {
    std::string_view name;
    Value value;
  };
  const std::vector<Case> same = {
      {"greek", std::nullopt},
      {"GrEeK", std::nullopt},
      {"GREEK", std::nullopt},
      {" G r_e-e k ", std::nullopt},
      {"\tGreek\n", std::nullopt},
      {"Grek", std::nullopt},
      {"grek", std::nullopt},
      {"isGreek", std::nullopt},
      {"is_greek", std::nullopt},
      {"IsGrek", std::nullopt},
      {"sc", "Greek"},
      {"sc", "grek"},
      {"Script", "greek"},
      {"script ", " GREEK"},
      {"SCRIPT", "Grek"},
      {"isScript", "isGreek"},
  };
  // Every spelling must produce a set exactly equal to the reference, not just one that overlaps
  // it.
  for (const Case& c : same) EXPECT_EQ(found(c.name, c.value), greek) << describe(c.name, c.value);
}

// Script_Extensions is reachable by its short and long names and by loose spellings, and for Greek
// it is a strict superset of Script.
TEST(UnicodeClasses, ScriptExtensions) {
  const CodePointSet scx = found("scx", "Grek");
  EXPECT_EQ(found("Script_Extensions", "greek"), scx);
  EXPECT_EQ(found("script-extensions", "Greek"), scx);
  EXPECT_EQ(found(" S C X ", "isGreek"), scx);
  const CodePointSet sc = found("sc", "Greek");
  // Subtracting scx from a copy of sc leaves nothing only if every member of sc is also in scx.
  CodePointSet rest = sc;
  rest.subtract(scx);
  EXPECT_TRUE(rest.empty()) << "every Greek letter has Greek among its extensions";
  EXPECT_TRUE(scx.contains(0x342));  // Inherited, used with Greek.
  EXPECT_FALSE(sc.contains(0x342));

  // IDEOGRAPHIC COMMA: Common, used with Han, Hiragana, Katakana, ...
  EXPECT_FALSE(found("sc", "Han").contains(0x3001));
  EXPECT_TRUE(found("scx", "Han").contains(0x3001));
  EXPECT_TRUE(found("scx", "Hira").contains(0x3001));
  EXPECT_TRUE(found("Common").contains(0x3001));
  // The bare name "Common" gives the Script value, which holds this comma. As an scx value, Common
  // leaves it out, because the comma's extensions list other scripts.
  EXPECT_FALSE(found("scx", "Common").contains(0x3001));
}

// Age: the code points assigned in a version or before, in each spelling.
TEST(UnicodeClasses, Age) {
  // Age is cumulative: "3.0" holds everything assigned in 3.0 or any earlier version. The version
  // can be written as "3.0", "V3_0" or "v3_0".
  const CodePointSet v3 = found("age", "3.0");
  EXPECT_EQ(found("Age", "V3_0"), v3);
  EXPECT_EQ(found("age", "v3_0"), v3);
  EXPECT_TRUE(v3.contains('a'));      // 1.1
  EXPECT_TRUE(v3.contains(0x20AC));   // EURO SIGN, 2.1
  EXPECT_TRUE(v3.contains(0x0D85));   // SINHALA LETTER AYANNA, 3.0
  EXPECT_FALSE(v3.contains(0x0220));  // LATIN CAPITAL LETTER N WITH LONG RIGHT LEG, 3.2
  EXPECT_FALSE(v3.contains(0x0378));  // Unassigned.
  const CodePointSet v61 = found("age", "6.1");
  EXPECT_TRUE(v61.contains(0x0220));
  EXPECT_FALSE(v61.contains(0x1F600 + 0x7F));           // An emoji of 7.0.
  EXPECT_TRUE(found("age", "V10_0").contains(0x20BF));  // BITCOIN SIGN, 10.0
  EXPECT_FALSE(found("age", "V9_0").contains(0x20BF));
  // Surrogates stay out even of an age set.
  EXPECT_FALSE(hasSurrogates(found("age", "2.0")));
  // 6.1 minus 1.1 must leave something, which proves the sets grow with the version and are not
  // all the same.
  CodePointSet later = v61;
  later.subtract(found("age", "1.1"));
  EXPECT_FALSE(later.empty());
  EXPECT_TRUE(found("age", "1.1").contains(0xFFFD));
}

// The text-segmentation properties, by their names, short names and values
// with their aliases.
TEST(UnicodeClasses, TextSegmentationProperties) {
  // Segmentation values match loosely and by alias, e.g. "regional_indicator" and "RI" must give
  // the same set.
  const CodePointSet ri = found("gcb", "regional_indicator");
  EXPECT_EQ(found("Grapheme_Cluster_Break", "RI"), ri);
  EXPECT_TRUE(ri.contains(0x1F1E6));
  EXPECT_FALSE(ri.contains('A'));
  EXPECT_TRUE(found("gcb", "Extend").contains(0x0301));
  EXPECT_TRUE(found("gcb", "L").contains(0x1100));  // A Hangul leading consonant.
  EXPECT_TRUE(found("gcb", "CR").contains('\r'));

  const CodePointSet hebrew = found("wb", "hebrewletter");
  EXPECT_EQ(found("Word_Break", "Hebrew_Letter"), hebrew);
  EXPECT_EQ(found("wb", "HL"), hebrew);
  EXPECT_TRUE(hebrew.contains(0x05D0));
  EXPECT_TRUE(found("wb", "ExtendNumLet").contains('_'));
  EXPECT_TRUE(found("wb", "Numeric").contains('7'));

  EXPECT_TRUE(found("sb", "Close").contains(')'));
  EXPECT_TRUE(found("sentence_break", "Lower").contains('a'));
  EXPECT_FALSE(found("sentence_break", "Lower").contains('A'));
  // "lo" is an alias of the Sentence_Break value Lower.
  EXPECT_EQ(found("SB", "lo"), found("sb", "Lower"));
  EXPECT_TRUE(found("sb", "STerm").contains('!'));
}

// For each script, the first name gives the reference set; every alias must then give that same
// set as a bare name and as the value of sc and of Script, and the listed code points must fall in
// or out.
TEST(UnicodeClasses, Scripts) {
  struct Case {
    std::vector<std::string_view> names;
    std::vector<char32_t> in;
    std::vector<char32_t> out;
  };
  const std::vector<Case> cases = {
      {{"Latin", "Latn"}, {'a', 'Z', 0xE9, 0x1E9E}, {'1', 0x3B1}},
      {{"Hangul", "Hang"}, {0xAC00, 0x1100}, {'a', 0x4E00}},
      {{"Han", "Hani"}, {0x4E00, 0x20000}, {0xAC00}},
      {{"Cyrillic", "Cyrl"}, {0x416, 0x436}, {'a'}},
      {{"Arabic", "Arab"}, {0x627}, {0x640}},  // TATWEEL is Common.
      {{"Common", "Zyyy"}, {'1', ' ', '!', 0x640}, {'a', 0x300}},
      {{"Inherited", "Zinh", "Qaai"}, {0x300, 0x200C}, {'a'}},
      {{"Unknown", "Zzzz"}, {0x378, 0xE000, 0x10FFFF}, {'a'}},
      {{"Cherokee", "Cher"}, {0x13A0, 0xAB70}, {'a'}},
      {{"Adlam", "Adlm"}, {0x1E900}, {'a'}},
      {{"Nko", "Nkoo"}, {0x7C0}, {'a'}},
      {{"Toto"}, {0x1E290}, {'a'}},
  };
  for (const Case& c : cases) {
    const CodePointSet set = found(c.names[0]);
    EXPECT_FALSE(hasSurrogates(set)) << c.names[0];
    for (const std::string_view name : c.names) {
      EXPECT_EQ(found(name), set) << name;
      EXPECT_EQ(found("sc", name), set) << name;
      EXPECT_EQ(found("Script", name), set) << name;
    }
    for (const char32_t in : c.in)
      EXPECT_TRUE(set.contains(in)) << c.names[0] << " " << hexName(in);
    for (const char32_t out : c.out) {
      EXPECT_FALSE(set.contains(out)) << c.names[0] << " " << hexName(out);
    }
  }
  // A Unicode script value without characters of its own.
  EXPECT_TRUE(found("Katakana_Or_Hiragana").empty());
  EXPECT_TRUE(found("sc", "Hrkt").empty());
}

// General categories answer to one- and two-letter codes, long names, loose spellings, the gc and
// General_Category forms, and the extra names "digit" and "punct".
TEST(UnicodeClasses, GeneralCategories) {
  const CodePointSet letter = found("L");
  EXPECT_TRUE(letter.contains('a'));
  EXPECT_TRUE(letter.contains('Z'));
  EXPECT_TRUE(letter.contains(0x416));  // Ж
  EXPECT_TRUE(letter.contains(0x4E00));
  EXPECT_FALSE(letter.contains('1'));
  EXPECT_FALSE(letter.contains('_'));
  EXPECT_FALSE(letter.contains(0x300));

  for (const auto& [name, value] : std::vector<std::pair<std::string_view, Value>>{
           {"Letter", std::nullopt},
           {"l", std::nullopt},
           {"IsL", std::nullopt},
           {"gc", "L"},
           {"General_Category", "Letter"},
           {"general category", "letter"},
           {"GC", "isL"},
       }) {
    EXPECT_EQ(found(name, value), letter) << describe(name, value);
  }

  const CodePointSet digit = found("Nd");
  EXPECT_TRUE(digit.contains('0'));
  EXPECT_TRUE(digit.contains(0x663));  // ٣
  EXPECT_TRUE(digit.contains(0xFF19));
  EXPECT_FALSE(digit.contains(0xBD));  // ½ is No.
  EXPECT_FALSE(digit.contains('a'));
  EXPECT_EQ(found("Decimal_Number"), digit);
  EXPECT_EQ(found("digit"), digit);
  EXPECT_EQ(found("gc", "Nd"), digit);

  const CodePointSet upper = found("Lu");
  EXPECT_EQ(found("Uppercase_Letter"), upper);
  EXPECT_TRUE(upper.contains('A'));
  EXPECT_FALSE(upper.contains('a'));

  // The groups are the unions of their members.
  EXPECT_EQ(found("LC"), unionOf({found("Lu"), found("Ll"), found("Lt")}));
  EXPECT_EQ(found("Cased_Letter"), found("LC"));
  EXPECT_EQ(letter, unionOf({found("LC"), found("Lm"), found("Lo")}));
  EXPECT_EQ(found("M"), unionOf({found("Mn"), found("Mc"), found("Me")}));
  EXPECT_EQ(found("Mark"), found("M"));
  EXPECT_EQ(found("Combining_Mark"), found("M"));
  EXPECT_EQ(found("N"), unionOf({found("Nd"), found("Nl"), found("No")}));
  EXPECT_EQ(found("P"), unionOf({found("Pc"), found("Pd"), found("Ps"), found("Pe"), found("Pi"),
                                 found("Pf"), found("Po")}));
  EXPECT_EQ(found("punct"), found("P"));
  EXPECT_EQ(found("S"), unionOf({found("Sm"), found("Sc"), found("Sk"), found("So")}));
  EXPECT_EQ(found("Z"), unionOf({found("Zs"), found("Zl"), found("Zp")}));
  // Cs is part of C but is empty, so C gains no surrogates through it.
  EXPECT_EQ(found("C"), unionOf({found("Cc"), found("Cf"), found("Co"), found("Cn")}));
  EXPECT_EQ(found("Other"), found("C"));

  // Surrogates are never matched, so Cs has no members.
  EXPECT_TRUE(found("Cs").empty());
  EXPECT_TRUE(found("Surrogate").empty());
  EXPECT_TRUE(found("gc", "Cs").empty());

  const CodePointSet other = found("C");
  EXPECT_TRUE(other.contains(0));       // Cc
  EXPECT_TRUE(other.contains(0xAD));    // Cf
  EXPECT_TRUE(other.contains(0xE000));  // Co
  EXPECT_TRUE(other.contains(0x378));   // Cn
  EXPECT_FALSE(other.contains('a'));

  const CodePointSet unassigned = found("Cn");
  EXPECT_EQ(found("Unassigned"), unassigned);
  EXPECT_TRUE(unassigned.contains(0x378));
  EXPECT_TRUE(unassigned.contains(0x10FFFF));
  EXPECT_FALSE(unassigned.contains('a'));
}

// Any is every scalar value, stored as exactly two ranges around the surrogate gap. ASCII is the
// single range 0 to 0x7F.
TEST(UnicodeClasses, AnyAsciiAssigned) {
  const CodePointSet any = found("Any");
  // size() counts code points, not ranges, so it is compared with kScalarValues.
  EXPECT_EQ(any.size(), kScalarValues);
  EXPECT_EQ(any.ranges(), (std::vector<CodePointRange>{{0, 0xD7FF}, {0xE000, kMax}}));
  EXPECT_EQ(found("any"), any);
  EXPECT_EQ(found("isAny"), any);

  const CodePointSet ascii = found("ASCII");
  EXPECT_EQ(ascii.ranges(), (std::vector<CodePointRange>{{0, 0x7F}}));
  EXPECT_EQ(found("ascii"), ascii);
  EXPECT_EQ(found("Is_ASCII"), ascii);

  const CodePointSet assigned = found("Assigned");
  EXPECT_EQ(found("assigned"), assigned);
  EXPECT_TRUE(assigned.contains('a'));
  EXPECT_TRUE(assigned.contains(0));
  EXPECT_TRUE(assigned.contains(0xE000));  // Private use is assigned.
  EXPECT_FALSE(assigned.contains(0x378));
  EXPECT_FALSE(assigned.contains(0x10FFFF));
  EXPECT_FALSE(hasSurrogates(assigned));
  // Assigned and Cn split the scalar values.
  const CodePointSet unassigned = found("Cn");
  EXPECT_EQ(unionOf({assigned, unassigned}), any);
  // An empty intersection, together with the union above equalling Any, means Assigned and Cn
  // split the scalar values with no overlap.
  CodePointSet both = assigned;
  both.intersectWith(unassigned);
  EXPECT_TRUE(both.empty());
}

// Each row pairs the names of a binary property with its ICU enum, so the same table drives the
// sample checks and the comparison against ICU at every code point.
struct BinaryCase {
  std::vector<std::string_view> names;  // The first is the long name.
  UProperty property;
  std::vector<char32_t> in;
  std::vector<char32_t> out;
};

// A function-local static is built once and shared by two tests; returning a reference avoids
// copying the table.
const std::vector<BinaryCase>& binaryCases() {
  static const std::vector<BinaryCase> cases = {
      {{"Alphabetic", "Alpha"}, UCHAR_ALPHABETIC, {'a', 0x416, 0x4E00, 0x2160}, {'1', '_'}},
      {{"ASCII_Hex_Digit", "AHex"}, UCHAR_ASCII_HEX_DIGIT, {'0', 'F', 'f'}, {'G', 0xFF21}},
      {{"Bidi_Control", "Bidi_C"}, UCHAR_BIDI_CONTROL, {0x200E, 0x202E}, {'a'}},
      {{"Bidi_Mirrored", "Bidi_M"}, UCHAR_BIDI_MIRRORED, {'(', ']'}, {'a'}},
      {{"Case_Ignorable", "CI"}, UCHAR_CASE_IGNORABLE, {'\'', 0x300}, {'a'}},
      {{"Cased"}, UCHAR_CASED, {'a', 'A', 0x1C5}, {'1', 0x4E00}},
      {{"Changes_When_Casefolded", "CWCF"}, UCHAR_CHANGES_WHEN_CASEFOLDED, {'A', 0xDF}, {'a'}},
      {{"Changes_When_Casemapped", "CWCM"}, UCHAR_CHANGES_WHEN_CASEMAPPED, {'a', 'A'}, {'1'}},
      {{"Changes_When_Lowercased", "CWL"}, UCHAR_CHANGES_WHEN_LOWERCASED, {'A'}, {'a'}},
      {{"Changes_When_NFKC_Casefolded", "CWKCF"},
       UCHAR_CHANGES_WHEN_NFKC_CASEFOLDED,
       {'A', 0xFB01, 0xAD},
       {'a'}},
      {{"Changes_When_Titlecased", "CWT"}, UCHAR_CHANGES_WHEN_TITLECASED, {'a'}, {'A'}},
      {{"Changes_When_Uppercased", "CWU"}, UCHAR_CHANGES_WHEN_UPPERCASED, {'a', 0xDF}, {'A'}},
      {{"Dash"}, UCHAR_DASH, {'-', 0x2014}, {'_'}},
      {{"Default_Ignorable_Code_Point", "DI"},
       UCHAR_DEFAULT_IGNORABLE_CODE_POINT,
       {0xAD, 0x200B, 0xFE0F},
       {' '}},
      {{"Deprecated", "Dep"}, UCHAR_DEPRECATED, {0x149, 0xE0001}, {'a'}},
      {{"Diacritic", "Dia"}, UCHAR_DIACRITIC, {'^', 0x300}, {'a'}},
      {{"Emoji"}, UCHAR_EMOJI, {0x1F600, '#', '0'}, {'a'}},
      {{"Emoji_Component", "EComp"}, UCHAR_EMOJI_COMPONENT, {'#', 0x200D, 0x1F3FB}, {'a'}},
      {{"Emoji_Modifier", "EMod"}, UCHAR_EMOJI_MODIFIER, {0x1F3FB, 0x1F3FF}, {0x1F600}},
      {{"Emoji_Modifier_Base", "EBase"}, UCHAR_EMOJI_MODIFIER_BASE, {0x1F44D}, {0x1F600}},
      {{"Emoji_Presentation", "EPres"}, UCHAR_EMOJI_PRESENTATION, {0x1F600}, {'#', 0xA9}},
      {{"Extended_Pictographic", "ExtPict"}, UCHAR_EXTENDED_PICTOGRAPHIC, {0xA9, 0x1F600}, {'#'}},
      {{"Extender", "Ext"}, UCHAR_EXTENDER, {0xB7, 0x3005}, {'a'}},
      {{"Grapheme_Base", "Gr_Base"}, UCHAR_GRAPHEME_BASE, {'a', ' '}, {0x300, 0}},
      {{"Grapheme_Extend", "Gr_Ext"}, UCHAR_GRAPHEME_EXTEND, {0x300, 0x200C}, {'a'}},
      {{"Hex_Digit", "Hex"}, UCHAR_HEX_DIGIT, {'F', 0xFF21}, {'G'}},
      {{"IDS_Binary_Operator", "IDSB"}, UCHAR_IDS_BINARY_OPERATOR, {0x2FF0}, {0x2FF2}},
      {{"IDS_Trinary_Operator", "IDST"}, UCHAR_IDS_TRINARY_OPERATOR, {0x2FF2}, {0x2FF0}},
      {{"ID_Continue", "IDC"}, UCHAR_ID_CONTINUE, {'a', '1', '_'}, {'-'}},
      {{"ID_Start", "IDS"}, UCHAR_ID_START, {'a'}, {'1', '_'}},
      {{"Ideographic", "Ideo"}, UCHAR_IDEOGRAPHIC, {0x4E00, 0x3007}, {'a'}},
      {{"Join_Control", "Join_C"}, UCHAR_JOIN_CONTROL, {0x200C, 0x200D}, {0x200B}},
      {{"Logical_Order_Exception", "LOE"}, UCHAR_LOGICAL_ORDER_EXCEPTION, {0xE40}, {'a'}},
      {{"Lowercase", "Lower"}, UCHAR_LOWERCASE, {'a', 0xAA}, {'A'}},
      {{"Math"}, UCHAR_MATH, {'+', 0x221E}, {',', '-'}},
      {{"Noncharacter_Code_Point", "NChar"},
       UCHAR_NONCHARACTER_CODE_POINT,
       {0xFDD0, 0xFFFE, 0x10FFFF},
       {0xFFFD}},
      {{"Pattern_Syntax", "Pat_Syn"}, UCHAR_PATTERN_SYNTAX, {'!', '~'}, {'a'}},
      {{"Pattern_White_Space", "Pat_WS"}, UCHAR_PATTERN_WHITE_SPACE, {' ', 0x200E}, {0x3000}},
      {{"Prepended_Concatenation_Mark", "PCM"}, UCHAR_PREPENDED_CONCATENATION_MARK, {0x600}, {'a'}},
      {{"Quotation_Mark", "QMark"}, UCHAR_QUOTATION_MARK, {'"', '\'', 0xAB}, {'a'}},
      {{"Radical"}, UCHAR_RADICAL, {0x2E80}, {0x4E00}},
      {{"Regional_Indicator", "RI"}, UCHAR_REGIONAL_INDICATOR, {0x1F1E6, 0x1F1FF}, {'A'}},
      {{"Sentence_Terminal", "STerm"}, UCHAR_S_TERM, {'.', '!', '?'}, {','}},
      {{"Soft_Dotted", "SD"}, UCHAR_SOFT_DOTTED, {'i', 'j'}, {'I'}},
      {{"Terminal_Punctuation", "Term"}, UCHAR_TERMINAL_PUNCTUATION, {'.', ','}, {'a'}},
      {{"Unified_Ideograph", "UIdeo"}, UCHAR_UNIFIED_IDEOGRAPH, {0x4E00}, {0x3007}},
      {{"Uppercase", "Upper"}, UCHAR_UPPERCASE, {'A', 0x2160}, {'a'}},
      {{"Variation_Selector", "VS"}, UCHAR_VARIATION_SELECTOR, {0xFE0F, 0xE0100}, {'a'}},
      {{"White_Space", "WSpace", "space"}, UCHAR_WHITE_SPACE, {' ', '\t', 0x3000}, {0x200B}},
      {{"XID_Continue", "XIDC"}, UCHAR_XID_CONTINUE, {'a', '1'}, {'-'}},
      {{"XID_Start", "XIDS"}, UCHAR_XID_START, {'a'}, {'1'}},
  };
  return cases;
}

TEST(UnicodeClasses, BinaryProperties) {
  // The count pins the table to exactly 51 rows, so a dropped or duplicated row fails the test.
  EXPECT_EQ(binaryCases().size(), 51u);
  for (const BinaryCase& c : binaryCases()) {
    const CodePointSet set = found(c.names[0]);
    EXPECT_FALSE(set.empty()) << c.names[0];
    EXPECT_FALSE(hasSurrogates(set)) << c.names[0];
    for (const std::string_view name : c.names) {
      EXPECT_EQ(found(name), set) << name;
      std::string lower(name);
      // ASCII-only lowercasing: 'A' (65) plus 32 gives 'a' (97), so "AHex" becomes "ahex"; other
      // bytes pass through.
      for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
      EXPECT_EQ(found(lower), set) << lower;
      // The prefix is glued on with no separator, e.g. "isAlpha" and "isWhite_Space".
      EXPECT_EQ(found("is" + std::string(name)), set) << name;
    }
    for (const char32_t in : c.in)
      EXPECT_TRUE(set.contains(in)) << c.names[0] << " " << hexName(in);
    for (const char32_t out : c.out) {
      EXPECT_FALSE(set.contains(out)) << c.names[0] << " " << hexName(out);
    }
  }
}

TEST(UnicodeClasses, BinaryPropertiesAgreeWithIcuEverywhere) {
  for (const BinaryCase& c : binaryCases()) {
    const CodePointSet set = found(c.names[0]);
    for (char32_t cp = 0; cp <= kMax; ++cp) {
      // Jumps from the first surrogate straight to 0xE000, since the classes never hold
      // surrogates. char32_t is 32-bit, so incrementing past kMax ends the loop rather than
      // wrapping.
      if (cp == 0xD800) cp = 0xE000;
      const bool expected = u_hasBinaryProperty(static_cast<UChar32>(cp), c.property);
      if (set.contains(cp) != expected) {
        ADD_FAILURE() << c.names[0] << " " << hexName(cp) << " expected " << expected;
        break;
      }
    }
  }
}

// propertyNotFound covers an unknown name, a value given to a property that takes none, and a
// missing value where one is required. propertyValueNotFound covers a known property with a value
// it does not have.
TEST(UnicodeClasses, Errors) {
  using enum UnicodeClassError;
  struct Case {
    std::string_view name;
    Value value;
    UnicodeClassError error;
  };
  // Among the cases: an empty name, a name that is only separators, a bare "is", non-ASCII bytes,
  // and a name whose eighth byte follows an embedded NUL, which must fail rather than be read as
  // "Greek".
  const std::vector<Case> cases = {
      {"Foo", std::nullopt, propertyNotFound},
      {"", std::nullopt, propertyNotFound},
      {" _- ", std::nullopt, propertyNotFound},
      {"is", std::nullopt, propertyNotFound},
      {"isis", std::nullopt, propertyNotFound},
      {"Gr\xC3\xBC"
       "ek",
       std::nullopt, propertyNotFound},
      {std::string_view("Greek\0x", 7), std::nullopt, propertyNotFound},
      {"Greeks", std::nullopt, propertyNotFound},
      {"L&", std::nullopt, propertyNotFound},
      // Properties ICU knows that are not classes here.
      {"Hyphen", std::nullopt, propertyNotFound},
      {"Full_Composition_Exclusion", std::nullopt, propertyNotFound},
      {"Other_Alphabetic", std::nullopt, propertyNotFound},
      {"Block", std::nullopt, propertyNotFound},
      {"gc", std::nullopt, propertyNotFound},
      {"Script", std::nullopt, propertyNotFound},
      // ISO 15924 codes that are no Unicode script.
      {"Latf", std::nullopt, propertyNotFound},
      {"Zmth", std::nullopt, propertyNotFound},
      {"Jpan", std::nullopt, propertyNotFound},
      // With a value.
      {"sc", "Foo", propertyValueNotFound},
      {"Script", "", propertyValueNotFound},
      {"sc", "Latf", propertyValueNotFound},
      {"scx", "Foo", propertyValueNotFound},
      {"gc", "Greek", propertyValueNotFound},
      {"gc", "Any", propertyValueNotFound},
      {"sc", "L", propertyValueNotFound},
      {"sc", "Alphabetic", propertyValueNotFound},
      {"Foo", "Greek", propertyNotFound},
      {"Foo", "Foo", propertyNotFound},
      {"Greek", "Greek", propertyNotFound},
      {"Alphabetic", "Yes", propertyNotFound},
      {"Block", "Greek", propertyNotFound},
      {"General_Category_Mask", "L", propertyNotFound},
      {"age", "3.5", propertyValueNotFound},
      {"age", "V3", propertyValueNotFound},
      {"age", "Greek", propertyValueNotFound},
      {"gcb", "Lower", propertyValueNotFound},
      {"wb", "Foo", propertyValueNotFound},
      {"sb", "Hebrew_Letter", propertyValueNotFound},
      {"ages", "3.0", propertyNotFound},
      {"age", std::nullopt, propertyNotFound},
      {"gcb", std::nullopt, propertyNotFound},
      {"", "L", propertyNotFound},
  };
  // errorOf also checks that each failure carries an empty set.
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(c.name, c.value), c.error) << describe(c.name, c.value);
  }
}

// Even the classes that would naturally cover the surrogate range (Any, C, Cn, Cs, Unknown, and
// the scx and gc forms below) must leave it out.
TEST(UnicodeClasses, NoClassHasSurrogates) {
  for (const std::string_view name :
       {"Any", "Assigned", "C", "Cn", "Co", "Cs", "Unknown", "Common", "L", "Alphabetic"}) {
    EXPECT_FALSE(hasSurrogates(found(name))) << name;
  }
  EXPECT_FALSE(hasSurrogates(found("scx", "Zzzz")));
  EXPECT_FALSE(hasSurrogates(found("gc", "Cs")));
}

// The Perl classes: \d is Nd, \s is White_Space, and \w is the union of Alphabetic, M, Nd, Pc and
// Join_Control, checked below both by samples and by set equality.
TEST(UnicodeClasses, PerlClasses) {
  EXPECT_EQ(perlDigit(), found("Nd"));
  EXPECT_TRUE(perlDigit().contains(0x663));
  EXPECT_FALSE(perlDigit().contains(0xB2));  // ² is No.

  EXPECT_EQ(perlSpace(), found("White_Space"));
  for (const char32_t c :
       std::vector<char32_t>{' ', '\t', '\n', '\v', '\f', '\r', 0x85, 0xA0, 0x2028, 0x3000}) {
    EXPECT_TRUE(perlSpace().contains(c)) << hexName(c);
  }
  EXPECT_FALSE(perlSpace().contains(0x200B));

  // Held by reference so that its address can be compared with later calls.
  const CodePointSet& word = perlWord();
  for (const char32_t c : std::vector<char32_t>{'_', 'a', 'Z', '0', 0xE9, 0x200C, 0x200D, 0x663,
                                                0x300, 0x903, 0x20DD, 0x203F, 0x2160, 0x4E00}) {
    EXPECT_TRUE(word.contains(c)) << hexName(c);
  }
  for (const char32_t c : std::vector<char32_t>{'-', ' ', '.', '$', 0xB2, 0x200B, 0x1F600}) {
    EXPECT_FALSE(word.contains(c)) << hexName(c);
  }
  EXPECT_EQ(word, unionOf({found("Alphabetic"), found("M"), found("Nd"), found("Pc"),
                           found("Join_Control")}));
  EXPECT_FALSE(hasSurrogates(word));

  // Built once.
  EXPECT_EQ(&perlWord(), &word);
  EXPECT_EQ(&perlDigit(), &perlDigit());
  EXPECT_EQ(&perlSpace(), &perlSpace());
}

// Threads look up a class and take the first reference to perlWord concurrently; every thread must
// get an equal set and the same address.
TEST(UnicodeClasses, FromManyThreads) {
  std::vector<CodePointSet> results(8);
  std::vector<const CodePointSet*> words(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    // Each thread writes only its own slot i, so the vectors need no lock, and they are read only
    // after every join.
    threads.emplace_back([&results, &words, i] {
      results[i] = unicodeClass("L", std::nullopt).set;
      words[i] = &perlWord();
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], results[0]);
    EXPECT_EQ(words[i], words[0]);
  }
  EXPECT_TRUE(results[0].contains('a'));
}

}  // namespace
}  // namespace tarnwick::cregex
