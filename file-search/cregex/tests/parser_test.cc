/*
 * Tests the cregex parser by rendering each parsed Hir as a compact text form and comparing it
 * with expected strings, and by checking the description and byte span of each rejected pattern.
 * member, showSet and lookName feed show, which walks the Hir tree recursively. shape and classOf
 * wrap parse, whose result is a variant holding either a SyntaxError or a Parsed. Table-driven
 * tests walk kErrorCases and kShapeCases. Further tests cover which error wins when several are
 * present, the nesting limit of 250, capture numbering, and Unicode property and Perl classes.
 */
#include "file-search/cregex/parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick::cregex {
namespace {

// Most cases run with Unicode mode on. Flags of 0 turn it off, and the tables show classes then
// coming out as byte classes, printed with a "b[" prefix.
constexpr uint32_t U = kUnicode;

// ---------------------------------------------------------------------------
// A compact text form of a Hir, for comparing shapes.
//   literal "ab" (bytes other than printable ASCII as \xHH), class [a-c x]
//   (byte class b[...]; members other than printable ASCII as U+XXXX, or \xHH
//   in a byte class), look by name, rep{m,n}(...) with "?" when lazy,
//   cap1<name>(...), cat(...), alt(...), empty.

std::string member(char32_t c, bool bytes) {
  // The widest output is "U+10FFFF" plus its terminator, 9 bytes, so 16 is enough for any code
  // point.
  char text[16];
  // Space (0x20) is excluded by the strict ">", as are brackets, dash, backslash and quote, since
  // they would read as class syntax. For example, the class of "[\\]\\[\\-]" prints as "[U+002D
  // U+005B U+005D]".
  if (c > 0x20 && c < 0x7F && c != '[' && c != ']' && c != '-' && c != '\\' && c != '"') {
    text[0] = static_cast<char>(c);
    text[1] = '\0';
  } else if (bytes) {
    // In a byte class each member is a single byte, so 0xFF prints as \xFF, not U+00FF.
    std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(c));
  } else {
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  }
  return text;
}

// Ranges print in the order set.ranges() yields them, separated by single spaces. A one-member
// range prints once and a wider one as lo-hi, so the set {a,b,c,x} prints as "[a-c x]".
std::string showSet(const CodePointSet& set, bool bytes) {
  std::string out = bytes ? "b[" : "[";
  const char* separator = "";
  for (const CodePointRange& r : set.ranges()) {
    out += separator;
    out += member(r.lo, bytes);
    if (r.hi != r.lo) out += "-" + member(r.hi, bytes);
    separator = " ";
  }
  return out + "]";
}

// Maps each Look to its enumerator's own name. The final "?" is reached only for a value outside
// the listed cases.
const char* lookName(Look look) {
  switch (look) {
    case Look::start:
      return "start";
    case Look::end:
      return "end";
    case Look::startLine:
      return "startLine";
    case Look::endLine:
      return "endLine";
    case Look::startLineCrlf:
      return "startLineCrlf";
    case Look::endLineCrlf:
      return "endLineCrlf";
    case Look::wordUnicode:
      return "wordUnicode";
    case Look::notWordUnicode:
      return "notWordUnicode";
    case Look::wordAscii:
      return "wordAscii";
    case Look::notWordAscii:
      return "notWordAscii";
    case Look::wordStartUnicode:
      return "wordStartUnicode";
    case Look::wordEndUnicode:
      return "wordEndUnicode";
    case Look::wordStartHalfUnicode:
      return "wordStartHalfUnicode";
    case Look::wordEndHalfUnicode:
      return "wordEndHalfUnicode";
    case Look::wordStartAscii:
      return "wordStartAscii";
    case Look::wordEndAscii:
      return "wordEndAscii";
    case Look::wordStartHalfAscii:
      return "wordStartHalfAscii";
    case Look::wordEndHalfAscii:
      return "wordEndHalfAscii";
  }
  return "?";
}

// Produces the notation described above. The list lambda renders hir.subs comma-separated with no
// spaces, recursing through show for each child.
std::string show(const Hir& hir) {
  const auto list = [&hir](const char* head) {
    std::string out = head;
    out += "(";
    const char* separator = "";
    for (const HirPtr& sub : hir.subs) {
      out += separator + show(*sub);
      separator = ",";
    }
    return out + ")";
  };
  switch (hir.kind) {
    case Hir::Kind::empty:
      return "empty";
    case Hir::Kind::literal: {
      std::string out = "\"";
      for (const char ch : hir.bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Printable ASCII, space included, stays as is. Quote and backslash are shown as hex, so
        // an escaped backslash prints as \x5C. Literals hold encoded bytes, so "\\xFF" in Unicode
        // mode shows as \xC3\xBF.
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
          out += ch;
        } else {
          char text[8];
          std::snprintf(text, sizeof text, "\\x%02X", b);
          out += text;
        }
      }
      return out + "\"";
    }
    case Hir::Kind::unicodeClass:
      return showSet(hir.set, false);
    case Hir::Kind::byteClass:
      return showSet(hir.set, true);
    case Hir::Kind::look:
      return lookName(hir.look);
    case Hir::Kind::repetition: {
      // An unset max means no upper bound and prints as "rep{2,}". A lazy repetition gets "}?"
      // before its body.
      std::string out = "rep{" + std::to_string(hir.min) + ",";
      if (hir.max) out += std::to_string(*hir.max);
      out += hir.greedy ? "}(" : "}?(";
      // at(0) throws if a repetition or capture has no child, rather than reading past the end.
      return out + show(*hir.subs.at(0)) + ")";
    }
    case Hir::Kind::capture: {
      // Capture indexes count from 1 in the expected shapes. A name, when present, is added in
      // angle brackets.
      std::string out = "cap" + std::to_string(hir.captureIndex);
      if (hir.name) out += "<" + *hir.name + ">";
      return out + "(" + show(*hir.subs.at(0)) + ")";
    }
    case Hir::Kind::concat:
      return list("cat");
    case Hir::Kind::alternation:
      return list("alt");
  }
  return "?";
}

// The shape of the pattern's Hir, or "error: " and the description.
std::string shape(std::string_view pattern, uint32_t flags) {
  // Returns "error: " plus the description when parsing fails, so error and success cases can
  // share one string comparison.
  auto result = parse(pattern, flags);
  if (const auto* error = std::get_if<SyntaxError>(&result)) return "error: " + error->description;
  return show(*std::get<Parsed>(result).hir);
}

// The class a pattern of one class stands for.
CodePointSet classOf(std::string_view pattern, uint32_t flags = U) {
  // On a parse error this records a nonfatal failure and returns a default-constructed set, so the
  // caller's comparisons still run. It also records a failure when the root is not a class, but it
  // still returns hir.set.
  auto result = parse(pattern, flags);
  if (const auto* error = std::get_if<SyntaxError>(&result)) {
    ADD_FAILURE() << pattern << ": " << error->description;
    return {};
  }
  const Hir& hir = *std::get<Parsed>(result).hir;
  EXPECT_TRUE(hir.kind == Hir::Kind::unicodeClass || hir.kind == Hir::Kind::byteClass)
      << pattern << ": " << show(hir);
  return hir.set;
}

// A count of zero or less yields an empty string.
std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// ---------------------------------------------------------------------------
// Errors.

struct ErrorCase {
  // The expected outcome for one rejected pattern. start and end are byte offsets into the
  // pattern, with end one past the last byte. For example, "\\q" spans 0..2, and an escaped
  // two-byte UTF-8 character spans 0..3.
  std::string_view pattern;
  uint32_t flags;
  std::string_view description;
  size_t start;
  size_t end;
};

// Descriptions are compared as exact text, so each constant must match the parser's message
// character for character.
constexpr std::string_view kClassEscapeInvalid = "invalid escape sequence found in character class";
constexpr std::string_view kClassRangeInvalid =
    "invalid character class range, the start must be <= the end";
constexpr std::string_view kClassRangeLiteral = "invalid range boundary, must be a literal";
constexpr std::string_view kClassUnclosed = "unclosed character class";
constexpr std::string_view kDecimalEmpty = "decimal literal empty";
constexpr std::string_view kDecimalInvalid = "decimal literal invalid";
constexpr std::string_view kHexEmpty = "hexadecimal literal empty";
constexpr std::string_view kHexInvalid = "hexadecimal literal is not a Unicode scalar value";
constexpr std::string_view kHexDigit = "invalid hexadecimal digit";
constexpr std::string_view kEscapeEof =
    "incomplete escape sequence, reached end of pattern prematurely";
constexpr std::string_view kEscapeUnrecognized = "unrecognized escape sequence";
constexpr std::string_view kFlagDangling = "dangling flag negation operator";
constexpr std::string_view kFlagDuplicate = "duplicate flag";
constexpr std::string_view kFlagRepeatedNegation = "flag negation operator repeated";
constexpr std::string_view kFlagEof = "expected flag but got end of regex";
constexpr std::string_view kFlagUnrecognized = "unrecognized flag";
constexpr std::string_view kNameDuplicate = "duplicate capture group name";
constexpr std::string_view kNameEmpty = "empty capture group name";
constexpr std::string_view kNameInvalid = "invalid capture group character";
constexpr std::string_view kNameUnclosed = "unclosed capture group name";
constexpr std::string_view kGroupUnclosed = "unclosed group";
constexpr std::string_view kGroupUnopened = "unopened group";
// The 250 in this message is the same limit the ParserNesting tests probe from both sides.
constexpr std::string_view kNestLimit =
    "exceed the maximum number of nested parentheses/brackets (250)";
constexpr std::string_view kCountInvalid =
    "invalid repetition count range, the start must be <= the end";
constexpr std::string_view kCountDecimal = "repetition quantifier expects a valid decimal";
constexpr std::string_view kCountUnclosed = "unclosed counted repetition";
constexpr std::string_view kRepetitionMissing = "repetition operator missing expression";
constexpr std::string_view kWordBoundaryUnclosed =
    "special word boundary assertion is either unclosed or contains an invalid character";
constexpr std::string_view kWordBoundaryUnrecognized =
    "unrecognized special word boundary assertion, valid choices are: start, end, start-half or "
    "end-half";
constexpr std::string_view kWordBoundaryEof =
    "found either the beginning of a special word boundary or a bounded repetition on a \\b with "
    "an opening brace, but no closing brace";
constexpr std::string_view kUnicodeClassInvalid = "invalid Unicode character class";
constexpr std::string_view kBackreference = "backreferences are not supported";
constexpr std::string_view kLookAround =
    "look-around, including look-ahead and look-behind, is not supported";
constexpr std::string_view kUnicodeNotAllowed = "Unicode not allowed here";
constexpr std::string_view kPropertyNotFound = "Unicode property not found";
constexpr std::string_view kPropertyValueNotFound = "Unicode property value not found";

// Some expected spans are empty, with start equal to end. A missing repetition operand reports the
// operator's position, such as "*a" at 0..0, and an early end of pattern reports the end, such as
// "\\x" at 2..2.
const std::vector<ErrorCase> kErrorCases = {
    {"[\\b]", U, kClassEscapeInvalid, 1, 3},
    {"[a\\A]", U, kClassEscapeInvalid, 2, 4},
    {"[\\z]", U, kClassEscapeInvalid, 1, 3},
    {"[\\<]", U, kClassEscapeInvalid, 1, 3},
    {"[\\b{start}]", U, kClassEscapeInvalid, 1, 10},
    {"[z-a]", U, kClassRangeInvalid, 1, 4},
    {"[\\x{10}-\\x{0F}]", U, kClassRangeInvalid, 1, 14},
    {"[a-\\d]", U, kClassRangeLiteral, 3, 5},
    {"[\\w-z]", U, kClassRangeLiteral, 1, 3},
    {"[a-\\pL]", U, kClassRangeLiteral, 3, 6},
    {"[a", U, kClassUnclosed, 0, 1},
    {"[", U, kClassUnclosed, 0, 1},
    {"[^", U, kClassUnclosed, 0, 2},
    {"[]", U, kClassUnclosed, 0, 2},
    {"[^]", U, kClassUnclosed, 0, 3},
    {"[-", U, kClassUnclosed, 0, 0},
    {"[a[b]", U, kClassUnclosed, 0, 1},
    {"[a-", U, kClassUnclosed, 0, 1},
    {"[[:alpha:]", U, kClassUnclosed, 0, 1},
    {"a{99999999999}", U, kDecimalInvalid, 2, 13},
    {"a{1,4294967296}", U, kDecimalInvalid, 4, 14},
    {"\\x{}", U, kHexEmpty, 2, 4},
    {"\\u{}", U, kHexEmpty, 2, 4},
    {"\\x{110000}", U, kHexInvalid, 3, 9},
    {"\\x{D800}", U, kHexInvalid, 3, 7},
    {"\\uD800", U, kHexInvalid, 2, 6},
    {"\\U00110000", U, kHexInvalid, 2, 10},
    {"\\x{123456789}", U, kHexInvalid, 3, 12},
    {"\\xZZ", U, kHexDigit, 2, 3},
    {"\\x4G", U, kHexDigit, 3, 4},
    {"\\x{4G}", U, kHexDigit, 4, 5},
    {"\\", U, kEscapeEof, 0, 1},
    {"a\\", U, kEscapeEof, 1, 2},
    {"\\x", U, kEscapeEof, 2, 2},
    {"\\x4", U, kEscapeEof, 3, 3},
    {"\\x{41", U, kEscapeEof, 2, 5},
    {"\\p", U, kEscapeEof, 2, 2},
    {"\\p{L", U, kEscapeEof, 4, 4},
    {"[\\", U, kEscapeEof, 1, 2},
    {"\\q", U, kEscapeUnrecognized, 0, 2},
    {"\\y", U, kEscapeUnrecognized, 0, 2},
    {"\\e", U, kEscapeUnrecognized, 0, 2},
    {"\\\xC3\xA9", U, kEscapeUnrecognized, 0, 3},
    {"[\\q]", U, kEscapeUnrecognized, 1, 3},
    {"(?-)", U, kFlagDangling, 2, 3},
    {"(?i-)", U, kFlagDangling, 3, 4},
    {"(?i-:a)", U, kFlagDangling, 3, 4},
    {"(?ii)", U, kFlagDuplicate, 3, 4},
    {"(?i-i)", U, kFlagDuplicate, 4, 5},
    {"(?--i)", U, kFlagRepeatedNegation, 3, 4},
    {"(?i-m-s)", U, kFlagRepeatedNegation, 5, 6},
    {"(?i", U, kFlagEof, 3, 3},
    {"(?i-", U, kFlagEof, 4, 4},
    {"(?z)", U, kFlagUnrecognized, 2, 3},
    {"(?r)", U, kFlagUnrecognized, 2, 3},
    {"(?RR)", U, kFlagDuplicate, 3, 4},
    {"(?mR-R)^", U, kFlagDuplicate, 5, 6},
    {"(?i x)", U, kFlagUnrecognized, 3, 4},
    {"(?P=a)", U, kFlagUnrecognized, 2, 3},
    {"(?P<a>x)(?P<a>y)", U, kNameDuplicate, 12, 13},
    {"(?<ab>x)|(?P<ab>y)", U, kNameDuplicate, 13, 15},
    {"(?P<>a)", U, kNameEmpty, 4, 4},
    {"(?<>a)", U, kNameEmpty, 3, 3},
    {"(?P<1a>x)", U, kNameInvalid, 4, 5},
    {"(?P<a-b>x)", U, kNameInvalid, 5, 6},
    {"(?P<a b>x)", U, kNameInvalid, 5, 6},
    {"(?P<.a>x)", U, kNameInvalid, 4, 5},
    {"(?P<a", U, kNameUnclosed, 5, 5},
    {"(?P<", U, kNameUnclosed, 4, 4},
    {"(?<a", U, kNameUnclosed, 4, 4},
    {"a(", U, kGroupUnclosed, 1, 2},
    {"(a|b", U, kGroupUnclosed, 0, 1},
    {"(a(b)", U, kGroupUnclosed, 0, 1},
    {"((a)", U, kGroupUnclosed, 0, 1},
    {"(?P<n>a", U, kGroupUnclosed, 0, 1},
    {"(?:", U, kGroupUnclosed, 0, 1},
    {"(?", U, kGroupUnclosed, 0, 1},
    {"(?i:a", U, kGroupUnclosed, 0, 1},
    {")", U, kGroupUnopened, 0, 1},
    {"a|b)", U, kGroupUnopened, 3, 4},
    {"(a))", U, kGroupUnopened, 3, 4},
    {"a{3,2}", U, kCountInvalid, 1, 6},
    {"a{3,2}?", U, kCountInvalid, 1, 7},
    {"a{x}", U, kCountDecimal, 2, 2},
    {"a{}", U, kCountDecimal, 2, 2},
    {"a{,3}", U, kCountDecimal, 2, 2},
    {"a{2,x}", U, kCountDecimal, 4, 4},
    {"a{", U, kCountUnclosed, 1, 2},
    {"a{2", U, kCountUnclosed, 1, 3},
    {"a{2,", U, kCountUnclosed, 1, 4},
    {"a{2,3", U, kCountUnclosed, 1, 5},
    {"a{2x", U, kCountUnclosed, 1, 3},
    {"*a", U, kRepetitionMissing, 0, 0},
    {"+", U, kRepetitionMissing, 0, 0},
    {"?", U, kRepetitionMissing, 0, 0},
    {"{2}", U, kRepetitionMissing, 0, 0},
    {"(+)", U, kRepetitionMissing, 1, 1},
    {"a|*", U, kRepetitionMissing, 2, 2},
    {"(?)", U, kRepetitionMissing, 1, 1},
    {"(?i)*", U, kRepetitionMissing, 4, 4},
    {"(?i){2}", U, kRepetitionMissing, 4, 4},
    {"\\b{start", U, kWordBoundaryUnclosed, 2, 8},
    {"\\b{st@}", U, kWordBoundaryUnclosed, 2, 5},
    {"\\b{foo}", U, kWordBoundaryUnrecognized, 3, 6},
    {"\\b{Start}", U, kWordBoundaryUnrecognized, 3, 8},
    {"\\b{", U, kWordBoundaryEof, 0, 3},
    {"\\b{ ", kIgnoreWhitespace | U, kWordBoundaryEof, 0, 4},
    {"\\p\\", U, kUnicodeClassInvalid, 2, 3},
    {"\\P\\d", U, kUnicodeClassInvalid, 2, 3},
    {"(a)\\1", U, kBackreference, 3, 5},
    {"\\0", U, kBackreference, 0, 2},
    {"\\7", U, kBackreference, 0, 2},
    {"\\9", U, kBackreference, 0, 2},
    {"[\\1]", U, kBackreference, 1, 3},
    {"(?=x)", U, kLookAround, 0, 3},
    {"(?!x)", U, kLookAround, 0, 3},
    {"(?<=x)", U, kLookAround, 0, 4},
    {"(?<!x)", U, kLookAround, 0, 4},
    {"\\pL", 0, kUnicodeNotAllowed, 0, 3},
    {"(?-u)\\p{Greek}", U, kUnicodeNotAllowed, 5, 14},
    {"(?-u)[\\PL]", U, kUnicodeNotAllowed, 6, 9},
    {"(?-u)[\xC3\xA9]", U, kUnicodeNotAllowed, 6, 8},
    {"(?-u)[a-\xC3\xA9]", U, kUnicodeNotAllowed, 8, 10},
    {"(?-u)[\\x{FF}]", U, kUnicodeNotAllowed, 6, 12},
    {"(?i-u)\xC3\xA9", U, kUnicodeNotAllowed, 6, 8},
    {"\\p{Foo}", U, kPropertyNotFound, 0, 7},
    {"\\pZ\\pQ", U, kPropertyNotFound, 3, 6},
    {"[a\\P{Foo}]", U, kPropertyNotFound, 2, 9},
    {"\\p{sc=Foo}", U, kPropertyValueNotFound, 0, 10},
    {"\\p{gc:Foo}", U, kPropertyValueNotFound, 0, 10},
    {"\\p{age=99.0}", U, kPropertyValueNotFound, 0, 12},
    {"[\\P{wordbreak!=Foo}]", U, kPropertyValueNotFound, 1, 19},
    {"\\p{wordbreaks=HL}", U, kPropertyNotFound, 0, 17},
};

// A pattern that unexpectedly parses logs its shape and moves on to the next case, so one wrong
// case does not hide the others.
TEST(ParserErrors, DescriptionsAndSpans) {
  for (const ErrorCase& c : kErrorCases) {
    auto result = parse(c.pattern, c.flags);
    const auto* error = std::get_if<SyntaxError>(&result);
    if (error == nullptr) {
      ADD_FAILURE() << c.pattern << " parsed as " << show(*std::get<Parsed>(result).hir);
      continue;
    }
    EXPECT_EQ(error->description, c.description) << c.pattern;
    EXPECT_EQ(error->span.start, c.start) << c.pattern << ": " << error->description;
    EXPECT_EQ(error->span.end, c.end) << c.pattern << ": " << error->description;
  }
}

// Collects every description the error table produces, plus the nesting one, and requires that
// each listed constant appears. kDecimalEmpty is left out of the list on purpose and checked
// separately below.
TEST(ParserErrors, EveryDescriptionIsReachable) {
  std::set<std::string_view> seen;
  for (const ErrorCase& c : kErrorCases) seen.insert(c.description);
  seen.insert(kNestLimit);  // Checked by the ParserNesting tests.
  const std::vector<std::string_view> all = {
      kClassEscapeInvalid,
      kClassRangeInvalid,
      kClassRangeLiteral,
      kClassUnclosed,
      kDecimalInvalid,
      kHexEmpty,
      kHexInvalid,
      kHexDigit,
      kEscapeEof,
      kEscapeUnrecognized,
      kFlagDangling,
      kFlagDuplicate,
      kFlagRepeatedNegation,
      kFlagEof,
      kFlagUnrecognized,
      kNameDuplicate,
      kNameEmpty,
      kNameInvalid,
      kNameUnclosed,
      kGroupUnclosed,
      kGroupUnopened,
      kNestLimit,
      kCountInvalid,
      kCountDecimal,
      kCountUnclosed,
      kRepetitionMissing,
      kWordBoundaryUnclosed,
      kWordBoundaryUnrecognized,
      kWordBoundaryEof,
      kUnicodeClassInvalid,
      kBackreference,
      kLookAround,
      kUnicodeNotAllowed,
      kPropertyNotFound,
      kPropertyValueNotFound,
  };
  for (const std::string_view d : all) EXPECT_TRUE(seen.contains(d)) << d;
  // Every decimal is read as a repetition count, and an empty count has its
  // own description, so this one never shows.
  EXPECT_FALSE(seen.contains(kDecimalEmpty));
  // An empty count in braces reports the repetition-count message, not the empty-decimal one.
  EXPECT_EQ(shape("a{}", U), "error: " + std::string(kCountDecimal));
}

// deep is 251 nested groups, one past the limit. Each call below places a second error before or
// after it to show which one is reported.
TEST(ParserErrors, SyntaxThenNestingThenMeaning) {
  const std::string deep = repeat("(", 251) + "a" + repeat(")", 251);
  // A syntax error anywhere comes first.
  EXPECT_EQ(shape(deep + "\\q", U), "error: " + std::string(kEscapeUnrecognized));
  // The extra ")" is an unopened-group syntax error. It wins over both the unknown property before
  // it and the depth.
  EXPECT_EQ(shape("\\p{Foo}" + deep + ")", U), "error: " + std::string(kGroupUnopened));
  // Then the nesting limit, before errors of meaning.
  EXPECT_EQ(shape("\\p{Foo}" + deep, U), "error: " + std::string(kNestLimit));
  EXPECT_EQ(shape("(?-u)\xC3\xA9\\pL" + deep, U), "error: " + std::string(kNestLimit));
  // Errors of meaning in pattern order.
  EXPECT_EQ(shape("\\p{Foo}(?-u)\\pL", U), "error: " + std::string(kPropertyNotFound));
  EXPECT_EQ(shape("(?-u)\\pL(?u)\\p{Foo}", U), "error: " + std::string(kUnicodeNotAllowed));
  EXPECT_EQ(shape("[\\p{sc=Foo}\\p{Foo}]", U), "error: " + std::string(kPropertyValueNotFound));
  // The first syntax error in the pattern is the one reported.
  EXPECT_EQ(shape("\\q(", U), "error: " + std::string(kEscapeUnrecognized));
  EXPECT_EQ(shape("a{2,1}\\q", U), "error: " + std::string(kCountInvalid));
}

// ---------------------------------------------------------------------------
// The nesting limit.

void expectNestLimit(const std::string& ok, const std::string& tooDeep, size_t start, size_t end) {
  // The ok pattern must parse and the tooDeep one must fail with the limit at the given span.
  // substr keeps failure messages short. ASSERT_NE returns only from this helper, so the calling
  // test goes on.
  auto accepted = parse(ok, U);
  EXPECT_TRUE(std::holds_alternative<Parsed>(accepted)) << ok.substr(0, 40);
  auto refused = parse(tooDeep, U);
  const auto* error = std::get_if<SyntaxError>(&refused);
  ASSERT_NE(error, nullptr) << tooDeep.substr(0, 40);
  EXPECT_EQ(error->description, kNestLimit);
  EXPECT_EQ(error->span.start, start);
  EXPECT_EQ(error->span.end, end);
}

// With 251 "(", the innermost group opens at offset 250 and its span 250..253 covers "(a)". With
// "(?:" each opener is 3 bytes, so the innermost starts at 750 and "(?:a)" ends at 755. Inside 250
// groups, the two-item concatenation "ab" at 250..252 is the level that fails.
TEST(ParserNesting, Groups) {
  // The innermost group is the first one too deep.
  expectNestLimit(repeat("(", 250) + "a" + repeat(")", 250),
                  repeat("(", 251) + "a" + repeat(")", 251), 250, 253);
  expectNestLimit(repeat("(?:", 250) + "a" + repeat(")", 250),
                  repeat("(?:", 251) + "a" + repeat(")", 251), 750, 755);
  // A concatenation of two items inside 250 groups is level 251.
  expectNestLimit(repeat("(", 249) + "ab" + repeat(")", 249),
                  repeat("(", 250) + "ab" + repeat(")", 250), 250, 252);
  // So is an alternation.
  expectNestLimit(repeat("(", 249) + "a|b" + repeat(")", 249),
                  repeat("(", 250) + "a|b" + repeat(")", 250), 250, 253);
}

// Brackets count like groups: the 251st "[" at offset 250 fails with "[a]" at 250..253. Inside 250
// brackets, "ab" (a union) and "a&&b" (a set operation) each add the failing level at offset 250.
TEST(ParserNesting, Classes) {
  expectNestLimit(repeat("[", 250) + "a" + repeat("]", 250),
                  repeat("[", 251) + "a" + repeat("]", 251), 250, 253);
  // Inside a class, a union of several items and a set operation each open
  // a level too.
  expectNestLimit(repeat("[", 250) + "a" + repeat("]", 250),
                  repeat("[", 250) + "ab" + repeat("]", 250), 250, 252);
  expectNestLimit(repeat("[", 250) + "a" + repeat("]", 250),
                  repeat("[", 250) + "a&&b" + repeat("]", 250), 250, 254);
}

// "a" followed by 251 "*" fails at 0..2, the span of "a*", the innermost repetition. A class
// inside 250 groups is also level 251, failing at "[a]".
TEST(ParserNesting, RepetitionsAndMixtures) {
  // The innermost repetition is the first one too deep.
  expectNestLimit("a" + repeat("*", 250), "a" + repeat("*", 251), 0, 2);
  expectNestLimit(repeat("(", 249) + "[a]" + repeat(")", 249),
                  repeat("(", 250) + "[a]" + repeat(")", 250), 250, 253);
}

// Only the results are checked. A crash from recursing 200000 levels deep would fail the whole
// run.
TEST(ParserNesting, DeepPatternsAreRefusedWithoutExhaustingTheStack) {
  const std::string groups = repeat("(", 200000) + "a" + repeat(")", 200000);
  EXPECT_EQ(shape(groups, U), "error: " + std::string(kNestLimit));
  const std::string classes = repeat("[", 200000) + "a" + repeat("]", 200000);
  EXPECT_EQ(shape(classes, U), "error: " + std::string(kNestLimit));
  EXPECT_EQ(shape("a" + repeat("+", 200000), U), "error: " + std::string(kNestLimit));
  // With no closing parentheses this is a syntax error, and syntax errors are reported before the
  // nesting limit.
  EXPECT_EQ(shape(repeat("(", 200000), U), "error: " + std::string(kGroupUnclosed));
}

// ---------------------------------------------------------------------------
// Accepted patterns.

struct ShapeCase {
  std::string_view pattern;
  uint32_t flags;
  std::string_view shape;
};

// Expected shapes for accepted patterns. Noncapturing groups and flag groups leave no node, so
// "(?:ab)c" merges into one literal, while stacked quantifiers such as "a{2}{3}" nest. Under case
// insensitivity, a letter becomes a class of its case variants, while "1" stays a literal. "\\xFF"
// is one byte only when Unicode mode is off.
const std::vector<ShapeCase> kShapeCases = {
    // Literals, concatenation and alternation.
    {"", U, "empty"},
    {"a", U, "\"a\""},
    {"abc", U, "\"abc\""},
    {"a|b", U, "alt(\"a\",\"b\")"},
    {"a|", U, "alt(\"a\",empty)"},
    {"|", U, "alt(empty,empty)"},
    {"ab|cd|e", U, "alt(\"ab\",\"cd\",\"e\")"},
    {"()", U, "cap1(empty)"},
    {"(?:ab)c", U, "\"abc\""},
    {"(?:a|b)|c", U, "alt(\"a\",\"b\",\"c\")"},
    {"\xC3\xA9t\xC3\xA9", U, "\"\\xC3\\xA9t\\xC3\\xA9\""},
    {"\xC3\xA9", 0, "\"\\xC3\\xA9\""},
    {"]}", U, "\"]}\""},
    // Escapes.
    {"\\x41\\u0042\\U00000043\\x{44}\\u{45}\\U{46}", U, "\"ABCDEF\""},
    {"\\x{10FFFF}", U, "\"\\xF4\\x8F\\xBF\\xBF\""},
    {"\\U0001F600", U, "\"\\xF0\\x9F\\x98\\x80\""},
    {"\\a\\f\\t\\n\\r\\v", U, "\"\\x07\\x0C\\x09\\x0A\\x0D\\x0B\""},
    {"\\.\\+\\*\\?\\(\\)\\|\\[\\]\\{\\}\\^\\$\\#\\&\\-\\~\\\\", U, "\".+*?()|[]{}^$#&-~\\x5C\""},
    {"\\%\\ \\!\\@\\/\\,\\=", U, "\"% !@/,=\""},
    {"\\xFF", U, "\"\\xC3\\xBF\""},
    {"\\xFF", 0, "\"\\xFF\""},
    {"\\x7F", 0, "\"\\x7F\""},
    {"\\x{FF}", 0, "\"\\xC3\\xBF\""},
    // Repetitions.
    {"ab*", U, "cat(\"a\",rep{0,}(\"b\"))"},
    {"a+", U, "rep{1,}(\"a\")"},
    {"a?", U, "rep{0,1}(\"a\")"},
    {"a*?", U, "rep{0,}?(\"a\")"},
    {"a+?", U, "rep{1,}?(\"a\")"},
    {"a??", U, "rep{0,1}?(\"a\")"},
    {"a{2}", U, "rep{2,2}(\"a\")"},
    {"a{2,}", U, "rep{2,}(\"a\")"},
    {"a{2,5}", U, "rep{2,5}(\"a\")"},
    {"a{2,5}?", U, "rep{2,5}?(\"a\")"},
    {"a{ 2 , 5 }", U, "rep{2,5}(\"a\")"},
    {"a{0}", U, "rep{0,0}(\"a\")"},
    {"a{4294967295}", U, "rep{4294967295,4294967295}(\"a\")"},
    {"a{2}{3}", U, "rep{3,3}(rep{2,2}(\"a\"))"},
    {"a**", U, "rep{0,}(rep{0,}(\"a\"))"},
    {"a*??", U, "rep{0,1}(rep{0,}?(\"a\"))"},
    {"(ab)+", U, "rep{1,}(cap1(\"ab\"))"},
    {"^*", U, "rep{0,}(start)"},
    {"(?U)a*", U, "rep{0,}?(\"a\")"},
    {"(?U)a*?", U, "rep{0,}(\"a\")"},
    {"a*", kSwapGreed | U, "rep{0,}?(\"a\")"},
    {"(?-U)a*", kSwapGreed | U, "rep{0,}(\"a\")"},
    {"(?U:a*)a*", U, "cat(rep{0,}?(\"a\"),rep{0,}(\"a\"))"},
    // Groups.
    {"(a)(b)", U, "cat(cap1(\"a\"),cap2(\"b\"))"},
    {"(?P<x>a)(?<y_1.[]>b)", U, "cat(cap1<x>(\"a\"),cap2<y_1.[]>(\"b\"))"},
    {"(?P<_>a)", U, "cap1<_>(\"a\")"},
    {"(?P<\xC3\xA9\xD9\xA1>a)", U, "cap1<\xC3\xA9\xD9\xA1>(\"a\")"},
    {"(a(b))(c)", U, "cat(cap1(cat(\"a\",cap2(\"b\"))),cap3(\"c\"))"},
    {"(?i)", U, "empty"},
    {"((?i))", U, "cap1(empty)"},
    // Flags.
    {"(?i)a", U, "[A a]"},
    {"a", kCaseInsensitive | U, "[A a]"},
    {"(?i)k", U, "[K k U+212A]"},
    {"(?i)1", U, "\"1\""},
    {"(?i:a)b", U, "cat([A a],\"b\")"},
    {"(?i)a(?-i)b", U, "cat([A a],\"b\")"},
    {"(a(?i)b)c", U, "cat(cap1(cat(\"a\",[B b])),\"c\")"},
    {"a(?i)b|c", U, "alt(cat(\"a\",[B b]),[C c])"},
    {"(?i-u)a", U, "b[A a]"},
    {"(?i)\xC3\xA9", U, "[U+00C9 U+00E9]"},
    {"(?i-u)\\xE9", U, "\"\\xE9\""},
    {"(?-u)\xC3\xA9", U, "\"\\xC3\\xA9\""},
    {"(?u)\\xFF", 0, "\"\\xC3\\xBF\""},
    {"(?x) a b # comment\n c", U, "\"abc\""},
    {"a b", kIgnoreWhitespace | U, "\"ab\""},
    {"(?x)a\\ b", U, "\"a b\""},
    {"(?x)a\\#b", U, "\"a#b\""},
    {"(?x)[a b]", U, "[a-b]"},
    {"(?x)[^ a]", 0, "b[\\x00-` b-\\xFF]"},
    {"(?x)a { 2 }", U, "rep{2,2}(\"a\")"},
    {"(?x)a * ?", U, "rep{0,1}(rep{0,}(\"a\"))"},
    {"(?x)\\x 4 1", U, "\"A\""},
    {"(?x: a b) c", U, "\"ab c\""},
    {"((?x) a) b", U, "cat(cap1(\"a\"),\" b\")"},
    {"(?x)( ?: a )", U, "\"a\""},
    {"(?ims-U:a)", U, "[A a]"},
    // Dot and assertions.
    {".", U, "[U+0000-U+0009 U+000B-U+D7FF U+E000-U+10FFFF]"},
    {"(?s).", U, "[U+0000-U+D7FF U+E000-U+10FFFF]"},
    {".", kDotMatchesNewLine | U, "[U+0000-U+D7FF U+E000-U+10FFFF]"},
    {"(?-u).", U, "b[\\x00-\\x09 \\x0B-\\xFF]"},
    {"(?s-u).", U, "b[\\x00-\\xFF]"},
    {"^$", U, "cat(start,end)"},
    {"(?m)^$", U, "cat(startLine,endLine)"},
    {"^$", kMultiLine | U, "cat(startLine,endLine)"},
    {"\\A\\z", kMultiLine | U, "cat(start,end)"},
    // CRLF mode: line ends are carriage returns too, for the anchors only in
    // multi-line mode; it goes on and off like the other flags.
    {"(?mR)^$", U, "cat(startLineCrlf,endLineCrlf)"},
    {"(?Rm)^", U, "startLineCrlf"},
    {"(?R)^$", U, "cat(start,end)"},
    {"(?R:^)$", kMultiLine | U, "cat(startLineCrlf,endLine)"},
    {"(?R)(?-R)^", kMultiLine | U, "startLine"},
    {"(?imsUuxR)^", U, "startLineCrlf"},
    {"(?R).", U, "[U+0000-U+0009 U+000B-U+000C U+000E-U+D7FF U+E000-U+10FFFF]"},
    {"(?sR).", U, "[U+0000-U+D7FF U+E000-U+10FFFF]"},
    {"(?R-u).", U, "b[\\x00-\\x09 \\x0B-\\x0C \\x0E-\\xFF]"},
    {"\\b\\B", U, "cat(wordUnicode,notWordUnicode)"},
    {"\\b\\B", 0, "cat(wordAscii,notWordAscii)"},
    {"\\<\\>\\b{start}\\b{end}\\b{start-half}\\b{end-half}", U,
     "cat(wordStartUnicode,wordEndUnicode,wordStartUnicode,wordEndUnicode,wordStartHalfUnicode,"
     "wordEndHalfUnicode)"},
    {"\\<\\>\\b{start}\\b{end}\\b{start-half}\\b{end-half}", 0,
     "cat(wordStartAscii,wordEndAscii,wordStartAscii,wordEndAscii,wordStartHalfAscii,"
     "wordEndHalfAscii)"},
    {"\\b{ start }", kIgnoreWhitespace | U, "wordStartUnicode"},
    {"\\b{3}", U, "rep{3,3}(wordUnicode)"},
    {"\\b{3,}", U, "rep{3,}(wordUnicode)"},
    // Classes.
    {"[abc]", U, "[a-c]"},
    {"[a-cx]", U, "[a-c x]"},
    {"[]a]", U, "[U+005D a]"},
    {"[^]a]", 0, "b[\\x00-\\x5C ^-` b-\\xFF]"},
    {"[-a]", U, "[U+002D a]"},
    {"[a-]", U, "[U+002D a]"},
    {"[--a]", U, "[U+002D a]"},
    {"[a-b-c]", U, "[U+002D a-c]"},
    {"[.^$*]", U, "[$ * . ^]"},
    {"[a[bc]]", U, "[a-c]"},
    {"[[^a]&&b-c]", U, "[b-c]"},
    {"[a-f&&c-z]", U, "[c-f]"},
    {"[a-f--c-d]", U, "[a-b e-f]"},
    {"[a-c~~b-d]", U, "[a d]"},
    {"[a-c--b&&a-b]", U, "[a]"},
    {"[a-c&&]", U, "[]"},
    {"[&&]", U, "[]"},
    {"[a&b]", U, "[& a-b]"},
    {"[a~b-]", U, "[U+002D a-b ~]"},
    {"[\\x41-\\x{43}]", U, "[A-C]"},
    {"[\\]\\[\\-]", U, "[U+002D U+005B U+005D]"},
    {"[\\xFF]", 0, "b[\\xFF]"},
    {"[\\x7F-\\xFF]", 0, "b[\\x7F-\\xFF]"},
    {"[[:alpha:]]", 0, "b[A-Z a-z]"},
    {"[[:alpha:]]", U, "[A-Z a-z]"},
    {"[[:^digit:]]", 0, "b[\\x00-/ :-\\xFF]"},
    {"[[:word:][:space:]]", 0, "b[\\x09-\\x0D \\x20 0-9 A-Z _ a-z]"},
    {"[[:xdigit:][:blank:]]", 0, "b[\\x09 \\x20 0-9 A-F a-f]"},
    {"[[:punct:]]", 0, "b[!-/ :-@ \\x5B-` {-~]"},
    {"[[:foo:]]", U, "[: f o]"},
    {"[:alpha:]", U, "[: a h l p]"},
    {"[\\d]", 0, "b[0-9]"},
    {"\\d", 0, "b[0-9]"},
    {"\\s", 0, "b[\\x09-\\x0D \\x20]"},
    {"\\w", 0, "b[0-9 A-Z _ a-z]"},
    {"\\D", 0, "b[\\x00-/ :-\\xFF]"},
    {"[^\\W]", 0, "b[0-9 A-Z _ a-z]"},
    {"(?i)[a-c]", U, "[A-C a-c]"},
    {"(?i)[k]", U, "[K k U+212A]"},
    {"(?i-u)[k]", U, "b[K k]"},
    {"(?i-u)[^a]", U, "b[\\x00-@ B-` b-\\xFF]"},
    {"(?i)[[:lower:]]", 0, "b[A-Z a-z]"},
    {"(?i)[^k]", U, "[U+0000-J L-j l-U+2129 U+212B-U+D7FF U+E000-U+10FFFF]"},
    {"(?i)[a-z&&k]", U, "[K k U+212A]"},
};

// The failure message shows flags as a plain number next to the pattern.
TEST(ParserShapes, AcceptedPatterns) {
  for (const ShapeCase& c : kShapeCases) {
    EXPECT_EQ(shape(c.pattern, c.flags), c.shape) << c.pattern << " (flags " << c.flags << ")";
  }
}

// ---------------------------------------------------------------------------
// Captures.

TEST(ParserCaptures, NumberedLeftToRightByTheirOpening) {
  // Captures are numbered by the position of their opening parenthesis. (?:b) takes no number,
  // nested groups such as cap3 inside cap2 are counted in order, and the count crosses the
  // alternation, giving 6 in all.
  auto result = parse("(a)(?:b)(?P<n>c(d))((e))|(?i)(f)", U);
  ASSERT_TRUE(std::holds_alternative<Parsed>(result));
  const Parsed& parsed = std::get<Parsed>(result);
  EXPECT_EQ(parsed.captureCount, 6u);
  EXPECT_EQ(show(*parsed.hir),
            "alt(cat(cap1(\"a\"),\"b\",cap2<n>(cat(\"c\",cap3(\"d\"))),cap4(cap5(\"e\"))),"
            "cap6([F f]))");
}

// A pattern without groups reports a capture count of zero.
TEST(ParserCaptures, CountsWithoutGroups) {
  auto result = parse("abc", U);
  ASSERT_TRUE(std::holds_alternative<Parsed>(result));
  EXPECT_EQ(std::get<Parsed>(result).captureCount, 0u);
}

// A name may not repeat, even when one use is nested in another group and the other sits in a
// separate alternative.
TEST(ParserCaptures, NamesAreUniqueAcrossTheWholePattern) {
  EXPECT_EQ(shape("(?P<a>x)(?P<b>y)", U), "cat(cap1<a>(\"x\"),cap2<b>(\"y\"))");
  EXPECT_EQ(shape("((?P<a>x))|(?<a>y)", U), "error: " + std::string(kNameDuplicate));
}

// ---------------------------------------------------------------------------
// Unicode classes and Perl classes.

TEST(ParserUnicodeClasses, Forms) {
  // \p{Greek}, the sc= and sc: forms, and the doubly negated \P{sc!=Greek} all give the same set.
  // Bracketing a single property leaves it unchanged.
  const CodePointSet greek = classOf("\\p{Greek}");
  EXPECT_TRUE(greek.contains(0x03B1));
  EXPECT_FALSE(greek.contains('a'));
  EXPECT_EQ(classOf("\\p{sc=Greek}"), greek);
  EXPECT_EQ(classOf("\\p{sc:Greek}"), greek);
  EXPECT_EQ(classOf("\\P{sc!=Greek}"), greek);
  EXPECT_EQ(classOf("[\\p{Greek}]"), greek);
  const CodePointSet notGreek = classOf("\\P{Greek}");
  EXPECT_TRUE(notGreek.contains('a'));
  EXPECT_FALSE(notGreek.contains(0x03B1));
  // Negation by \P, by "!=" and by a negated bracket class all give the same complement.
  EXPECT_EQ(classOf("\\p{sc!=Greek}"), notGreek);
  EXPECT_EQ(classOf("[^\\p{Greek}]"), notGreek);
  EXPECT_EQ(classOf("[\\P{Greek}]"), notGreek);

  // A one-letter general category works with or without braces. Under whitespace-ignoring mode,
  // spaces inside the braces are dropped.
  const CodePointSet letters = classOf("\\pL");
  EXPECT_TRUE(letters.contains('a'));
  EXPECT_FALSE(letters.contains('1'));
  EXPECT_EQ(classOf("\\p{L}"), letters);
  EXPECT_EQ(classOf("\\p{ L }", kIgnoreWhitespace | U), letters);
  // negate takes the top of the range to complement over. \PL must equal the letters complemented
  // up to 0x10FFFF.
  CodePointSet notLetters = letters;
  notLetters.negate(0x10FFFF);
  EXPECT_EQ(classOf("\\PL"), notLetters);

  // A literal in the same bracket is added to the property's set.
  CodePointSet greekAndA = greek;
  greekAndA.add('a', 'a');
  EXPECT_EQ(classOf("[a\\p{Greek}]"), greekAndA);
}

// Age and the text-segmentation properties take every form the others do:
// negated, in brackets, under set operations and folded under (?i).
TEST(ParserUnicodeClasses, AgeAndSegmentationForms) {
  // Age accepts ":" or "=", the V3_0 spelling, and double negation. All give the same set.
  const CodePointSet v3 = classOf("\\p{age:3.0}");
  EXPECT_EQ(classOf("\\p{Age=V3_0}"), v3);
  EXPECT_EQ(classOf("\\P{age!=3.0}"), v3);
  CodePointSet notV3 = v3;
  notV3.negate(0x10FFFF);
  EXPECT_EQ(classOf("\\P{age=3.0}"), notV3);
  EXPECT_EQ(classOf("[^\\p{age=3.0}]"), notV3);

  // Grapheme-cluster-break values accept the short RI and the long regional_indicator names.
  // U+1F1E6 is in RI and absent from its complement.
  const CodePointSet ri = classOf("\\p{gcb=RI}");
  EXPECT_TRUE(ri.contains(0x1F1E6));
  EXPECT_EQ(classOf("[\\p{gcb=regional_indicator}]"), ri);
  EXPECT_FALSE(classOf("\\p{gcb!=RI}").contains(0x1F1E6));
  // Hebrew letters assigned by Unicode 3.0: ALEF, not YOD TRIANGLE (11.0).
  const CodePointSet oldHebrew = classOf("[\\p{wb=hebrewletter}&&\\p{age=3.0}]");
  EXPECT_TRUE(oldHebrew.contains(0x05D0));
  EXPECT_FALSE(oldHebrew.contains(0x05EF));
  EXPECT_TRUE(classOf("\\p{wb=HL}").contains(0x05EF));
  EXPECT_TRUE(classOf("[\\p{sb=Lower}--a]").contains('b'));
  EXPECT_FALSE(classOf("[\\p{sb=Lower}--a]").contains('a'));
  EXPECT_FALSE(classOf("\\p{sb=Lower}").contains('A'));
  // Case folding under (?i) adds 'A' to the sentence-break Lower class, which lacks it without the
  // flag.
  EXPECT_TRUE(classOf("(?i)\\p{sb=Lower}").contains('A'));
}

// Under (?i), \p{Lu} gains 'a', and the negated \P{Lu} contains neither 'a' nor 'A'.
TEST(ParserUnicodeClasses, CaseInsensitiveClassesAreFolded) {
  const CodePointSet upper = classOf("\\p{Lu}");
  EXPECT_FALSE(upper.contains('a'));
  EXPECT_TRUE(classOf("(?i)\\p{Lu}").contains('a'));
  EXPECT_FALSE(classOf("(?i)\\P{Lu}").contains('a'));
  EXPECT_FALSE(classOf("(?i)\\P{Lu}").contains('A'));
}

// In Unicode mode, \d, \w and \s reach beyond ASCII. U+0660 is a digit, U+00E9 a word character
// and U+2003 a space, while \D and \S exclude them.
TEST(ParserPerlClasses, UnicodeAndAscii) {
  const CodePointSet digits = classOf("\\d");
  EXPECT_TRUE(digits.contains('7'));
  EXPECT_TRUE(digits.contains(0x0660));  // ARABIC-INDIC DIGIT ZERO
  EXPECT_FALSE(classOf("\\D").contains(0x0660));
  EXPECT_TRUE(classOf("\\w").contains(0x00E9));
  EXPECT_TRUE(classOf("\\s").contains(0x2003));
  EXPECT_FALSE(classOf("\\S").contains(' '));
  EXPECT_EQ(classOf("[\\d]"), digits);
  // Perl classes are not case folded.
  EXPECT_EQ(classOf("(?i)\\d"), digits);
  // With Unicode turned off inside the pattern, \D equals the byte class of "[^0-9]" parsed with
  // flags 0.
  EXPECT_EQ(classOf("(?-u)\\D", U), classOf("[^0-9]", 0));
}

}  // namespace
}  // namespace tarnwick::cregex
