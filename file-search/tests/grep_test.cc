// The pieces of the content search that need no folder tree: smart case,
// pattern building, name ranges in UTF-16 units, the start-up tables, and
// the UTF-8 repair by runs that the ranges and snippets are measured with.
#include "file-search/grep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/tests/printable.h"
#include "common/utf8.h"
#include "file-search/cregex/regex.h"

namespace tarnwick::search {
namespace {

#define FFFD "\xEF\xBF\xBD"

using namespace std::string_view_literals;
using ::tarnwick::testing::printable;
using Offsets = std::vector<int64_t>;
using Ranges = std::vector<utf16Range>;

// ---------------------------------------------------------------------------
// Smart case

struct UpperCase {
  std::string_view text;
  bool regex;
  bool upper;
};

TEST(HasUpper, UpperCaseLettersOutsideEscapes) {
  const std::vector<UpperCase> cases = {
      {"", false, false},
      {"", true, false},
      {"foo", false, false},
      {"foo bar-baz_0.9", false, false},
      {"FOO", false, true},
      {"Foo", false, true},
      {"fooX", false, true},
      {"foo", true, false},
      {"Foo", true, true},
      // Non-ASCII letters of category Lu, of two, three and four bytes.
      {"\xC3\x89"
       "cole",
       false, true},  // École
      {"\xC3\xA9"
       "cole",
       false, false},                      // école
      {"\xCE\xA3", false, true},           // Σ
      {"\xCF\x83", false, false},          // σ
      {"\xE1\xBA\x9E", false, true},       // ẞ
      {"\xF0\x90\x90\x80", false, true},   // DESERET CAPITAL LONG I
      {"\xF0\x90\x90\xA8", false, false},  // Its small letter.
      // Upper case to Unicode, but not of category Lu.
      {"\xC7\x85", false, false},      // ǅ, title case (Lt).
      {"\xE2\x85\xA7", false, false},  // Ⅷ, a letter number (Nl).
      {"\xE2\x92\xB6", false, false},  // Ⓐ, a symbol (So).
      // A byte that starts no character is no letter and is passed alone.
      {"\xFF", false, false},
      {"\xC3"
       "A",
       false, true},
      {"\xC3"
       "a",
       false, false},
      // In a regular expression a backslash hides the byte after it.
      {"\\W+", true, false},
      {"\\S\\D\\B\\A\\Z\\W", true, false},
      {"a\\Wb", true, false},
      {"\\p{Lu}", true, true},  // Only the p is hidden.
      {"\\P{L}", true, true},
      {"\\\\W", true, true},  // An escaped backslash, then W.
      {"x\\", true, false},   // A backslash at the end.
      // The hidden byte is one byte, even when a character begins there:
      // the rest of É is no letter.
      {"\\\xC3\x89", true, false},
      // Outside a regular expression a backslash is an ordinary byte.
      {"\\W+", false, true},
      {"\\\xC3\x89", false, true},
      {"C:\\Dir", false, true},
  };
  for (const UpperCase& c : cases) {
    SCOPED_TRACE(printable(c.text) + (c.regex ? " (regex)" : " (literal)"));
    EXPECT_EQ(hasUpper(c.text, c.regex), c.upper);
  }
}

// ---------------------------------------------------------------------------
// Pattern building

struct PatternCase {
  std::string query;
  bool regex;
  std::string subject;
  Offsets matches;  // All of them.
};

TEST(CompilePattern, QueriesMatchTheseSpans) {
  const std::string everyOtherAscii =
      " !\"#%&',-/0123456789:;<=>@ABCDEFGHIJKLMNOPQRSTUVWXYZ_`abcdefghijklmnopqrstuvwxyz~";
  const std::string metacharacters = "\\.+*?()|[]{}^$";
  const std::vector<PatternCase> cases = {
      // A literal query is escaped: its dots, parentheses and anchors stand
      // for themselves.
      {"a.b", false, "axb a.b", {4, 7}},
      {"a.b", true, "axb a.b", {0, 3, 4, 7}},
      {"a.b(c)", false, "a.b(c) axbc", {0, 6}},
      {"(", false, "f(x) (", {1, 2, 5, 6}},
      {metacharacters, false, "x" + metacharacters + "y", {1, 15}},
      {metacharacters, false, "\\.+*?()|[]{}^", {}},
      {"^a", false, "a\n^a", {2, 4}},
      {"a$", false, "a\na$", {2, 4}},
      {"C:\\dir", false, "C:\\dir C:dir", {0, 6}},
      {"a*", false, "aaa a*", {4, 6}},
      // Every other byte passes unchanged.
      {everyOtherAscii, false, "." + everyOtherAscii, {1, 1 + 81}},
      {"\xC3\xA9.txt", false, "\xC3\xA9xtxt \xC3\xA9.txt", {7, 13}},
      // Blanks are kept and count.
      {"  foo", false, "foo  foo", {3, 8}},
      {"a b", false, "ab a b", {3, 6}},
      {"a b", true, "ab a b", {3, 6}},
      // Smart case: lower case finds any case, an upper-case letter makes
      // the whole query case-sensitive.
      {"foo", false, "foo FOO Foo", {0, 3, 4, 7, 8, 11}},
      {"FOO", false, "foo FOO Foo", {4, 7}},
      {"Foo", false, "foo FOO Foo", {8, 11}},
      {"\xC3\xA9", false, "\xC3\x89 \xC3\xA9", {0, 2, 3, 5}},  // é finds É.
      {"\xC3\x89", false, "\xC3\x89 \xC3\xA9", {0, 2}},
      {"\xCF\x83", false, "\xCE\xA3\xCF\x82", {0, 2, 2, 4}},  // σ finds Σ and ς.
      // Escapes are not letters: \W keeps the query case-insensitive...
      {"\\Wcase", true, "x-CASE", {1, 6}},
      {"\\W+", true, "a -b", {1, 3}},
      // ...while the L of \p{Lu} makes it case-sensitive.
      {"\\p{Lu}ello", true, "hELLO Hello", {6, 11}},
      {"\\p{Lu}", true, "abc", {}},
      // Multi-line: ^ and $ also match at line feeds; . never matches one.
      {"^b", true, "a\nb\nbb", {2, 3, 4, 5}},
      {"a$", true, "a\nba\na", {0, 1, 3, 4, 5, 6}},
      {"a.b", true, "a\nb", {}},
      // Unicode classes.
      {"\\w+", true, "\xC3\xA9t\xC3\xA9!", {0, 5}},
      {"\\d", true, "\xD9\xA3", {0, 2}},  // ARABIC-INDIC DIGIT THREE.
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(printable(c.query) + (c.regex ? " (regex)" : " (literal)") + " in " +
                 printable(c.subject));
    const cregex::CompileResult compiled = compilePattern(c.query, c.regex);
    ASSERT_TRUE(compiled.regex) << compiled.error;
    EXPECT_EQ(compiled.error, "");
    EXPECT_EQ(compiled.regex->FindAll(c.subject, 100), c.matches);
  }
}

TEST(CompilePattern, FailuresAreTheEngineMessageUnchanged) {
  for (const std::string_view query : {"("sv, "a)"sv, "[a"sv, "*"sv, "\\p{Nope}"sv, "(?=x)"sv}) {
    SCOPED_TRACE(query);
    const cregex::CompileResult compiled = compilePattern(query, true);
    EXPECT_FALSE(compiled.regex);
    EXPECT_EQ(compiled.error.rfind("regex parse error:\n", 0), 0u) << compiled.error;
    // The flag word does not change the message.
    EXPECT_EQ(compiled.error, cregex::Compile(query, 35).error);
    // The same text as a literal query is a valid search.
    EXPECT_TRUE(compilePattern(query, false).regex) << compilePattern(query, false).error;
  }
  EXPECT_EQ(compilePattern("(", true).error,
            "regex parse error:\n"
            "    (\n"
            "    ^\n"
            "error: unclosed group");
}

// ---------------------------------------------------------------------------
// Name ranges

struct RangesCase {
  std::string_view bytes;
  Offsets spans;
  Ranges ranges;
};

TEST(Utf16Ranges, ByteSpansBecomeUtf16Ranges) {
  const std::vector<RangesCase> cases = {
      {"abc", {}, {}},
      {"abc", {0, 1}, {{0, 1}}},
      {"abcabc", {0, 1, 3, 4, 5, 6}, {{0, 1}, {3, 4}, {5, 6}}},
      // Empty spans are dropped.
      {"abc", {1, 1}, {}},
      {"abc", {0, 0, 1, 2, 3, 3}, {{1, 2}}},
      // A two-byte character is one unit, a four-byte one is two.
      {"\xC3\xA9x", {2, 3}, {{1, 2}}},
      {"\xF0\x9F\x98\x80x", {4, 5}, {{2, 3}}},
      {"\xF0\x9F\x98\x80x", {0, 4}, {{0, 2}}},
      {"a\xE2\x80\xA6\xF0\x9F\x98\x80xb", {1, 8, 8, 9}, {{1, 4}, {4, 5}}},
      // A run of invalid bytes counts one unit...
      {"a\xFF\xFE"
       "b",
       {3, 4},
       {{2, 3}}},
      {"\xED\xA0\x80x", {3, 4}, {{1, 2}}},  // A surrogate is three invalid bytes.
      // ...on each side of a span edge that splits it.
      {"a\xFF\xFE"
       "b",
       {2, 4},
       {{2, 4}}},
      // A range that ends inside a character measures the bytes it holds.
      {"\xC3\xA9x", {0, 1}, {{0, 1}}},
  };
  for (const RangesCase& c : cases) {
    SCOPED_TRACE(printable(c.bytes) + " spans " + ::testing::PrintToString(c.spans));
    EXPECT_EQ(utf16Ranges(c.bytes, c.spans), c.ranges);
  }
}

// ---------------------------------------------------------------------------
// Start-up tables

TEST(GrepTables, SkipDirsAreExactNames) {
  for (const std::string_view name :
       {"node_modules", ".git", "target", "DerivedData", "__pycache__", "Library", "build",
        ".terraform.d", ".vscode-server", "cache", "Cache", "caches", "Caches", "miniconda3"}) {
    EXPECT_TRUE(isSkipDir(name)) << name;
  }
  for (const std::string_view name :
       {"", "src", "Node_Modules", "NODE_MODULES", "library", "Build", "CACHE", ".GIT", "git",
        "node_modules ", " node_modules", "node_modules/", "x.app", "caches2", "DerivedData.old"}) {
    EXPECT_FALSE(isSkipDir(name)) << name;
  }
}

TEST(GrepTables, TextExtensionsAreLowerCase) {
  for (const std::string_view ext :
       {"rs", "c", "h", "md", "txt", "json5", "dockerfile", "gitignore", "editorconfig", "f90",
        "ps1", "reg", "nfo", "svg", "env", "lock"}) {
    EXPECT_TRUE(isTextExtension(ext)) << ext;
  }
  // Extensions are looked up after lower-casing, so capitals are not members;
  // a file without an extension is read by a rule of its own.
  for (const std::string_view ext : {"", "MD", "Txt", "png", "jpg", "pdf", "exe", "bin", "o", "zip",
                                     "md ", ".md", "tar.gz", "markdown2"}) {
    EXPECT_FALSE(isTextExtension(ext)) << ext;
  }
}

TEST(GrepTables, PackageDirsEndInAPackageExtension) {
  for (const std::string_view name :
       {"Viewer.app", "Viewer.App", "Viewer.APP", ".app", "Foo.dSYM", "Photos.photoslibrary",
        "My.Library", "x.lrlibrary", "TV.tvlibrary", "m.imovielibrary", "Assets.xcassets",
        "Kit.framework", "Plug.bundle", "B.xcarchive", "R.xcresult", "S.salon", "L.lrdata",
        "a.b.app", "Name With Blanks.app",
        // Letters compare under Unicode simple case folding: KELVIN SIGN is k,
        // LATIN SMALL LETTER LONG S is s.
        "x.framewor\xE2\x84\xAA",
        "x.\xC5\xBF"
        "alon"}) {
    EXPECT_TRUE(isPackageDir(name)) << printable(name);
  }
  for (const std::string_view name :
       {"", "app", "Library", "library", "bundle", "x.app.old", "x.apps", "x.appx", "xapp", "x_app",
        "x.app ", "x.app\n", "x.ap", "x.lib", "node_modules"}) {
    EXPECT_FALSE(isPackageDir(name)) << printable(name);
  }
}

// ---------------------------------------------------------------------------
// Repair by runs: what snippets and ranges are measured with

struct RepairCase {
  std::string_view bytes;
  std::string_view repaired;
  size_t units;  // UTF-16 code units of repaired.
};

TEST(Utf16RepairedRuns, EachRunOfInvalidBytesIsOneReplacement) {
  const std::vector<RepairCase> cases = {
      {"", "", 0},
      {"abc", "abc", 3},
      {"\x00"sv, "\x00"sv, 1},
      {"\xC3\xA9", "\xC3\xA9", 1},
      {"\xE2\x80\xA6", "\xE2\x80\xA6", 1},
      {"\xEF\xBF\xBF", "\xEF\xBF\xBF", 1},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 2},
      {"\xF0\x90\x80\x80x", "\xF0\x90\x80\x80x", 3},
      {"\xFF", FFFD, 1},
      {"\xFF\xFE", FFFD, 1},
      {"\x80\x80\x80\x80\x80", FFFD, 1},
      {"a\xFF\xFE"
       "b",
       "a" FFFD "b", 3},
      {"\xFF"
       "a\xFF",
       FFFD "a" FFFD, 3},
      // Truncated, overlong, surrogate and out-of-range sequences.
      {"\xE2\x82x", FFFD "x", 2},
      {"\xE2\x82\xC3\xA9", FFFD "\xC3\xA9", 2},
      {"\xC0\x80", FFFD, 1},
      {"\xED\xA0\x80", FFFD, 1},
      {"\xF4\x90\x80\x80", FFFD, 1},
      {"\xF0\x9F\x98", FFFD, 1},
      {"\xC3", FFFD, 1},
      // Valid characters end a run, a replacement character included.
      {"\xF0\x9F\x98\x80\xFF\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" FFFD "\xF0\x9F\x98\x80", 5},
      {FFFD "\xFF", FFFD FFFD, 2},
      {"\xFF" FFFD "\xFF", FFFD FFFD FFFD, 3},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(printable(c.bytes));
    std::string out = "kept:";
    utf8::appendRepairedRuns(out, c.bytes);
    EXPECT_EQ(printable(out), printable("kept:" + std::string(c.repaired)));
    EXPECT_EQ(utf8::utf16Length(c.bytes), c.units);
    EXPECT_EQ(utf8::utf16Length(c.repaired), c.units);
  }
}

}  // namespace
}  // namespace tarnwick::search
