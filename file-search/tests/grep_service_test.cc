// End-to-end tests of the op "grep" of tarnwick-search: each test starts the
// built binary, sends content searches over folder trees made under /tmp and
// checks the entries that come back, with their matched lines and name ranges.
#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "file-search/tests/fixture_tree.h"
#include "file-search/tests/search_process.h"

namespace tarnwick::search::testing {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// A macro rather than a std::string so that it can sit between string literals and join them by
// literal concatenation, as in the longLines expectations where it is written right after a
// closing quote.
#define ELLIPSIS "\xE2\x80\xA6"

// ---------------------------------------------------------------------------
// Helpers

json grepRequest(int64_t id, const std::string& root, const std::string& query) {
  // Only the four members every grep needs; each test adds regex, hidden, perFile, limit or
  // budgetMs itself, so a member a test does not set is left out of the request.
  return {{"id", id}, {"op", "grep"}, {"root", root}, {"query", query}};
}

// [0,3][4,7]
std::string rangesText(const json& ranges) {
  // Each range is a two-element array read as start and end; an empty array gives an empty string,
  // which is why loneDollar expects 1:"a" with nothing after the quotes.
  std::string out;
  for (const json& r : ranges) {
    out += "[" + std::to_string(r.at(0).get<int64_t>()) + "," +
           std::to_string(r.at(1).get<int64_t>()) + "]";
  }
  return out;
}

// One entry in a line: its path below root, " name" and its name ranges when
// it has them, then each matched line as 3:"text"[0,3].
std::string summary(const json& entry, const std::string& root) {
  // Keeps paths readable in expectations: rfind from position 0 is a starts-with test, and erasing
  // root.size() + 1 drops the root and its slash, so root /tmp/t/merge and path
  // /tmp/t/merge/plain.txt give plain.txt. A path outside root stays whole.
  std::string out = entry.at("path").get<std::string>();
  if (out.rfind(root + "/", 0) == 0) out.erase(0, root.size() + 1);
  // Written whenever the member is present, so a summary without " name" means the member was
  // absent, not merely empty.
  if (entry.contains("nameRanges")) out += " name" + rangesText(entry.at("nameRanges"));
  if (entry.contains("matches")) {
    // Printing the empty array makes a summary differ from one whose matches member is absent, so
    // the comparison catches it.
    if (entry.at("matches").empty()) out += " matches:[]";  // Should have been left out.
    for (const json& m : entry.at("matches")) {
      out += " " + std::to_string(m.at("line").get<int64_t>()) + ":\"" +
             m.at("text").get<std::string>() + "\"" + rangesText(m.at("ranges"));
    }
  }
  return out;
}

// One summary per entry in the service's order; expectations are compared with EXPECT_EQ, so order
// counts as much as content.
Lines summaries(const json& response, const std::string& root) {
  Lines out;
  for (const json& e : response.at("entries")) out.push_back(summary(e, root));
  return out;
}

// The paths of a response's entries below root, in order.
Lines pathsBelow(const json& response, const std::string& root) {
  // Same root stripping as summary, without names or matches, for tests that only check which
  // files came back.
  Lines paths;
  for (const json& e : response.at("entries")) {
    std::string path = e.at("path").get<std::string>();
    if (path.rfind(root + "/", 0) == 0) path.erase(0, root.size() + 1);
    paths.push_back(path);
  }
  return paths;
}

// modifiedAt as the service computes it.
double modifiedAtOf(const std::string& path) {
  // Zero-initialised, so a failed stat leaves no stray values.
  struct stat st {};
  // A path that cannot be stat'ed gives 0, which then fails the exact comparison in the entry
  // test.
  if (stat(path.c_str(), &st) != 0) return 0;
  // Seconds and nanoseconds joined into one count, then divided by 1e6 to give milliseconds with a
  // fraction: 2 s and 500000 ns give 2000500000 ns, then 2000.5. Tests compare this double
  // exactly, so the steps must stay in this order.
  const int64_t nanos =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return static_cast<double>(nanos) / 1e6;
}

// True when got is a subsequence of all: each path is searched for at or after the place the
// previous one was found, so order is kept and no element of all is used twice. With all {shallow,
// deep}, got {deep} is true, {deep, shallow} is false, and an empty got is true.
bool isSortedSubsetOf(const Lines& got, const Lines& all) {
  size_t at = 0;
  for (const std::string& path : got) {
    while (at < all.size() && all[at] != path) ++at;
    if (at == all.size()) return false;
    ++at;
  }
  return true;
}

// times 0 gives an empty string; repeat("pf\n", 7) builds seven lines of "pf".
std::string repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// ---------------------------------------------------------------------------
// Trees

const std::string kLine300 = std::string(200, '.') + "hit!!" + std::string(95, '.');
// 10 + 5 + 885 + 5 + 95 is 1000 characters with hits at 10 and 900. longLines expects only the
// first 240 characters plus the ellipsis and the single range [10,15]. For kLine300 (hit at 200),
// the text is the ellipsis plus the line from 140 on: 200 − 140 = 60, plus one unit for the
// ellipsis, gives [61,66].
const std::string kLine1000 =
    std::string(10, '.') + "hit!!" + std::string(885, '.') + "hit!!" + std::string(95, '.');

// "kindword", then a's up to a zero byte at offset, then "kindword" again.
std::string zeroByteAt(size_t offset) {
  return "kindword\n" + std::string(offset - 9, 'a') + std::string(1, '\0') + "\nkindword\n";
}

// One folder for each group of cases; a case searches from its folder, so
// that only the names and contents in it can match. Built once per process.
FixtureTree& grepTree() {
  // Function-local statics: the tree is made and filled on the first call only, then shared by
  // every test of the process.
  static FixtureTree tree("tarnwick-grep-e2e");
  // The lambda runs once, while the static bool is initialised; its value is never used.
  static const bool built = [] {
    // Only a regular expression lets the dot in a.b match the x in axb.
    tree.file("literal/dot.txt", "one a.b two\n");
    tree.file("literal/cross.txt", "axb\n");
    tree.file("literal/paren.txt", "call(x)\n");

    // Five files with the same word in different cases for the smart-case rules.
    tree.file("case/upper.txt", "FOO\n");
    tree.file("case/lower.txt", "foo\n");
    tree.file("case/title.txt", "Foo\n");
    tree.file("case/dash.txt", "x-CASE\n");
    tree.file("case/hello.txt", "hELLO\nHello\n");

    // The second line's leading blanks are dropped from the reported text unless the query itself
    // starts with them.
    tree.file("blanks/spaced.txt", "zap\n  zap\n");

    tree.file("lines/l.txt", "lineword\n\nlineword x lineword\r\n  \tlineword\nnone\n");
    tree.file("long/300.txt", kLine300 + "\n");
    tree.file("long/1000.txt", kLine1000 + "\n");
    // A byte that is not valid UTF-8 between a and b; the expected text holds a three-byte
    // sequence in its place that counts as one UTF-16 unit, so b is at [2,3].
    tree.file("bytes/in.txt",
              "a\xFF"
              "b\n");
    // A four-byte UTF-8 character counts as two UTF-16 units, so b is again at [2,3].
    tree.file("bytes/emoji.txt",
              "\xF0\x9F\x98\x80"
              "b\n");
    tree.file("across/a.txt", "abc\ndef\n");

    // The same file under ten folder names. skippedFolders finds content only under Build,
    // Node_Modules, library and site.apps, so the other six are not entered and the rule depends
    // on exact case and on .app being a suffix.
    for (const char* folder : {"node_modules", "Node_Modules", "Library", "library", "x.app",
                               "site.apps", "build", "Build", "Foo.dSYM", "Pods"}) {
      tree.file(std::string("skip/") + folder + "/a.txt", "skipword\n");
    }

    // Without hidden set, neither .env nor .git shows up; visible.txt holds nothing that any of
    // the hidden cases searches for.
    tree.file("hidden/.env", "secretword\n");
    tree.file("hidden/.git/config", "secretword\n");
    tree.file("hidden/visible.txt", "nothing\n");

    // Content is found only in Makefile, README.MD, name. and zero-8192.txt; the picture, the .bin
    // file, the empty file, the link and zero-8191.txt match only by name.
    tree.file("kinds/Makefile", "kindword\n");
    tree.file("kinds/name.", "kindword\n");
    tree.file("kinds/README.MD", "kindword\n");
    tree.file("kinds/image.png", "kindword\n");
    tree.file("kinds/data.bin", "kindword\n");
    tree.file("kinds/empty.txt");
    // Relative target, so the link points at README.MD in the same folder.
    tree.symlink("kinds/link.txt", "README.MD");
    tree.file("kinds/zero-8191.txt", zeroByteAt(8191));
    tree.file("kinds/zero-8192.txt", zeroByteAt(8192));

    // mergeword.txt matches by name and by content, plain.txt by content only.
    tree.file("merge/mergeword.txt", "mergeword here\n");
    tree.file("merge/plain.txt", "a mergeword\n");
    // A single matching file, so the limit cases know exactly how many entries exist.
    tree.file("solo/only.txt", "onlyword\n");

    // Empty files whose names test ranges: the decomposed e plus its mark composes to one unit,
    // giving x at [1,2]; after the four-byte character, x is at [2,3].
    tree.file("nfc/e\xCC\x81x");
    tree.file("nfc/\xF0\x9F\x98\x80x");
    // Twenty one-character name matches, of which sixteenNameRanges expects only the first sixteen
    // ranges.
    tree.file("many/" + std::string(20, 'y'));
    // "^" matches every name with an empty match; the expected summaries have no " name", so no
    // nameRanges member is written.
    tree.file("caret/pic.png", "x\n");
    tree.folder("caret/dir");
    // "$" matches at each line end and also after the final newline, giving the empty third line
    // with no ranges.
    tree.file("dollar/d.txt", "a\nb\n");

    // Seven matching lines, more than the default of five, so the perFile cases differ.
    tree.file("perfile/p.txt", repeat("pf\n", 7));
    tree.file("crowd/c.txt", std::string(20, 'w') + "\nw\n");
    return true;
  }();
  // Uses the flag so the compiler does not warn about an unused variable.
  static_cast<void>(built);
  return tree;
}

// A tree whose full content search takes many folder listings one after the
// other (a chain of nested folders) beside a few thousand small files. Only
// two files hold "zz-marker".
constexpr int kChainDepth = 1000;
// "chain" followed by a thousand "/d" segments and "/end.txt", a relative path of 2013 characters.
const std::string kDeepMarker = [] {
  std::string path = "chain";
  for (int i = 0; i < kChainDepth; ++i) path += "/d";
  return path + "/end.txt";
}();
const std::string kShallowMarker = "wide/w0/s0/first.txt";
// In the order a complete search returns them, shallow first.
const Lines kMarkers{kShallowMarker, kDeepMarker};

// A separate tree with the same prefix, built on first use only, so tests that never search it do
// not pay for the thousand folders.
FixtureTree& largeGrepTree() {
  static FixtureTree tree("tarnwick-grep-e2e");
  static const bool built = [] {
    addSlowWalk(tree, kChainDepth, kDeepMarker, kShallowMarker, "zz-marker\n", "filler\n");
    return true;
  }();
  static_cast<void>(built);
  return tree;
}

// One service per test, checked for a clean exit at the end: every response
// read, exit status 0, nothing on standard error.
class ServiceGrepTest : public ::testing::Test {
 protected:
  // An ASSERT in SetUp stops the test before its body runs.
  void SetUp() override { ASSERT_TRUE(search_.started()); }
  // Every request's response must be read, so each test pairs each sent request with readResponse.
  void TearDown() override {
    const SearchProcess::Finish finish = search_.finish();
    EXPECT_EQ(finish.unreadLines, Lines{}) << "responses that no test read";
    EXPECT_EQ(finish.status, std::optional<int>(0));
    EXPECT_EQ(search_.errorOutput(), "") << "the service writes nothing to standard error";
  }

  // One request and its one response; nullopt when the send fails. The raw line stays available
  // through lastLine for byte-exact checks.
  std::optional<json> ask(const json& request) {
    if (!search_.sendRequest(request)) return std::nullopt;
    return search_.readResponse();
  }

  // gtest makes a new fixture object per test, so each test gets its own process.
  SearchProcess search_;
};

// ---------------------------------------------------------------------------
// What a query finds

struct GrepCase {
  // Also the generated test name, so each label must be unique and usable in a test name.
  const char* label;
  std::string folder;  // The root, below the tree.
  std::string query;
  // Both flags are always sent, even when false.
  bool regex = false;
  bool hidden = false;
  std::optional<int64_t> perFile = std::nullopt;  // Left out when empty.
  // Compared with summaries(), so the output of summary sets the format.
  Lines expected{};                               // Summaries, in response order.
};

// Lets gtest print the label instead of raw bytes when a case fails.
std::ostream& operator<<(std::ostream& out, const GrepCase& c) { return out << c.label; }

class ServiceGrepQueryTest : public ServiceGrepTest,
                             public ::testing::WithParamInterface<GrepCase> {};

// Each case searches only its own folder, so other folders cannot add entries.
TEST_P(ServiceGrepQueryTest, FindsExactlyTheseEntries) {
  const GrepCase& c = GetParam();
  const std::string root = grepTree().path(c.folder);
  json request = grepRequest(1, root, c.query);
  request["regex"] = c.regex;
  request["hidden"] = c.hidden;
  if (c.perFile) request["perFile"] = *c.perFile;
  const std::optional<json> r = ask(request);
  ASSERT_TRUE(r);
  EXPECT_EQ(summaries(*r, root), c.expected);
  // No case sets a limit, so every search must run to the end.
  EXPECT_EQ(r->at("truncated"), false);
  EXPECT_FALSE(r->contains("error")) << r->dump();
}

const std::string k20w = std::string(20, 'w');
const std::string k20y = std::string(20, 'y');
// "[0,1][1,2]…[15,16]": sixteen one-unit ranges, the first sixteen of twenty single-character
// matches.
const std::string kSixteenRanges = [] {
  std::string out;
  for (int i = 0; i < 16; ++i) out += "[" + std::to_string(i) + "," + std::to_string(i + 1) + "]";
  return out;
}();

// Every expected list is in byte order of the path, so uppercase names come before lowercase ones,
// as in Build, Node_Modules, library.
INSTANTIATE_TEST_SUITE_P(
    Queries, ServiceGrepQueryTest,
    ::testing::Values(
        // Literal queries are escaped; a regular expression is not.
        GrepCase{
            "literalDot", "literal", "a.b", false, false, {}, {"dot.txt 1:\"one a.b two\"[4,7]"}},
        GrepCase{"regexDot",
                 "literal",
                 "a.b",
                 true,
                 false,
                 {},
                 {"cross.txt 1:\"axb\"[0,3]", "dot.txt 1:\"one a.b two\"[4,7]"}},
        GrepCase{"literalParenthesis",
                 "literal",
                 "(",
                 false,
                 false,
                 {},
                 {"paren.txt 1:\"call(x)\"[4,5]"}},
        // Smart case.
        GrepCase{
            "lowerCaseFindsAnyCase",
            "case",
            "foo",
            false,
            false,
            {},
            {"lower.txt 1:\"foo\"[0,3]", "title.txt 1:\"Foo\"[0,3]", "upper.txt 1:\"FOO\"[0,3]"}},
        GrepCase{"upperCaseIsExact", "case", "FOO", false, false, {}, {"upper.txt 1:\"FOO\"[0,3]"}},
        GrepCase{"titleCaseIsExact", "case", "Foo", false, false, {}, {"title.txt 1:\"Foo\"[0,3]"}},
        GrepCase{"escapeIsNoUpperCase",
                 "case",
                 "\\W+case",
                 true,
                 false,
                 {},
                 {"dash.txt 1:\"x-CASE\"[1,6]"}},
        GrepCase{"propertyNameIsUpperCase",
                 "case",
                 "\\p{Lu}ello",
                 true,
                 false,
                 {},
                 {"hello.txt 2:\"Hello\"[0,5]"}},
        // Blanks in the query are searched for.
        GrepCase{"leadingBlanksKept",
                 "blanks",
                 "  zap",
                 false,
                 false,
                 {},
                 {"spaced.txt 2:\"  zap\"[0,5]"}},
        GrepCase{"leadingBlanksOfTheLineDropped",
                 "blanks",
                 "zap",
                 false,
                 false,
                 {},
                 {"spaced.txt 1:\"zap\"[0,3] 2:\"zap\"[0,3]"}},
        // Lines: numbers, two matches, carriage returns, leading blanks.
        GrepCase{"lines",
                 "lines",
                 "lineword",
                 false,
                 false,
                 {},
                 {"l.txt 1:\"lineword\"[0,8] 3:\"lineword x lineword\"[0,8][11,19] "
                  "4:\"lineword\"[0,8]"}},
        GrepCase{"longLines",
                 "long",
                 "hit!!",
                 false,
                 false,
                 {},
                 {"1000.txt 1:\"" + kLine1000.substr(0, 240) + ELLIPSIS "\"[10,15]",
                  "300.txt 1:\"" ELLIPSIS + kLine300.substr(140) + "\"[61,66]"}},
        GrepCase{"rangesInUtf16Units",
                 "bytes",
                 "b",
                 false,
                 false,
                 {},
                 {"emoji.txt 1:\"\xF0\x9F\x98\x80"
                  "b\"[2,3]",
                  "in.txt 1:\"a\xEF\xBF\xBD"
                  "b\"[2,3]"}},
        GrepCase{
            "matchAcrossALineFeed", "across", "c\nd", false, false, {}, {"a.txt 1:\"abc\"[2,3]"}},
        // Folders that are not entered, reported when their names match.
        GrepCase{"skippedFolders",
                 "skip",
                 "skipword",
                 false,
                 false,
                 {},
                 {"Build/a.txt 1:\"skipword\"[0,8]", "Node_Modules/a.txt 1:\"skipword\"[0,8]",
                  "library/a.txt 1:\"skipword\"[0,8]", "site.apps/a.txt 1:\"skipword\"[0,8]"}},
        GrepCase{"nodeModulesByName",
                 "skip",
                 "node_modules",
                 false,
                 false,
                 {},
                 {"Node_Modules name[0,12]", "node_modules name[0,12]"}},
        GrepCase{"libraryByName",
                 "skip",
                 "library",
                 false,
                 false,
                 {},
                 {"Library name[0,7]", "library name[0,7]"}},
        GrepCase{"appByName",
                 "skip",
                 ".app",
                 false,
                 false,
                 {},
                 {"site.apps name[4,8]", "x.app name[1,5]"}},
        GrepCase{"packageByName", "skip", ".dsym", false, false, {}, {"Foo.dSYM name[3,8]"}},
        // Hidden names.
        GrepCase{"hiddenFileNotRead", "hidden", "secretword", false, false, {}, {}},
        GrepCase{"hiddenFileRead",
                 "hidden",
                 "secretword",
                 false,
                 true,
                 {},
                 {".env 1:\"secretword\"[0,10]"}},
        GrepCase{"hiddenFolderNotReported", "hidden", "git", false, false, {}, {}},
        GrepCase{
            "hiddenFolderReportedNotEntered", "hidden", "git", false, true, {}, {".git name[1,4]"}},
        GrepCase{"hiddenFileByName", "hidden", "env", false, true, {}, {".env name[1,4]"}},
        // Which files are read.
        GrepCase{
            "readFiles",
            "kinds",
            "kindword",
            false,
            false,
            {},
            {"Makefile 1:\"kindword\"[0,8]", "README.MD 1:\"kindword\"[0,8]",
             "name. 1:\"kindword\"[0,8]", "zero-8192.txt 1:\"kindword\"[0,8] 3:\"kindword\"[0,8]"}},
        GrepCase{"pictureByName", "kinds", "image", false, false, {}, {"image.png name[0,5]"}},
        GrepCase{"linkByName", "kinds", "link", false, false, {}, {"link.txt name[0,4]"}},
        GrepCase{"emptyFileByName", "kinds", "empty", false, false, {}, {"empty.txt name[0,5]"}},
        // Name and content of one file: one entry.
        GrepCase{"nameAndContentMerged",
                 "merge",
                 "mergeword",
                 false,
                 false,
                 {},
                 {"mergeword.txt name[0,9] 1:\"mergeword here\"[0,9]",
                  "plain.txt 1:\"a mergeword\"[2,11]"}},
        // Name ranges count UTF-16 units of the NFC form of the name.
        GrepCase{"nameRangesOverNfc",
                 "nfc",
                 "x",
                 false,
                 false,
                 {},
                 {"e\xCC\x81x name[1,2]", "\xF0\x9F\x98\x80x name[2,3]"}},
        GrepCase{
            "sixteenNameRanges", "many", "y", false, false, {}, {k20y + " name" + kSixteenRanges}},
        // Patterns that match the empty string.
        GrepCase{"loneCaretMatchesEveryName", "caret", "^", true, false, {}, {"dir", "pic.png"}},
        GrepCase{"loneDollar", "dollar", "$", true, false, {}, {"d.txt 1:\"a\" 2:\"b\" 3:\"\""}},
        // Lines per file.
        GrepCase{"perFileDefault",
                 "perfile",
                 "pf",
                 false,
                 false,
                 {},
                 {"p.txt 1:\"pf\"[0,2] 2:\"pf\"[0,2] 3:\"pf\"[0,2] 4:\"pf\"[0,2] 5:\"pf\"[0,2]"}},
        GrepCase{"perFileZeroIsTheDefault",
                 "perfile",
                 "pf",
                 false,
                 false,
                 0,
                 {"p.txt 1:\"pf\"[0,2] 2:\"pf\"[0,2] 3:\"pf\"[0,2] 4:\"pf\"[0,2] 5:\"pf\"[0,2]"}},
        GrepCase{
            "perFileTwo", "perfile", "pf", false, false, 2, {"p.txt 1:\"pf\"[0,2] 2:\"pf\"[0,2]"}},
        GrepCase{"perFileHuge",
                 "perfile",
                 "pf",
                 false,
                 false,
                 std::numeric_limits<int64_t>::max(),
                 {"p.txt 1:\"pf\"[0,2] 2:\"pf\"[0,2] 3:\"pf\"[0,2] 4:\"pf\"[0,2] 5:\"pf\"[0,2] "
                  "6:\"pf\"[0,2] 7:\"pf\"[0,2]"}},
        GrepCase{"crowdedFirstLine",
                 "crowd",
                 "w",
                 false,
                 false,
                 2,
                 {"c.txt 1:\"" + k20w + "\"" + kSixteenRanges}}),
    [](const ::testing::TestParamInfo<GrepCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Queries that search nothing

TEST_F(ServiceGrepTest, BlankQueryFindsNothing) {
  // Four queries made only of blanks, the last of two multi-byte characters, each sent as literal
  // and as regex: eight requests.
  const std::string root = grepTree().path("kinds");
  int64_t id = 1;
  // Copied per iteration from the const char* list so that + can build the trace text.
  for (const std::string query : {"", " ", "\t \t", "\xE3\x80\x80\xC2\xA0"}) {
    for (const bool regex : {false, true}) {
      SCOPED_TRACE("query \"" + query + "\"" + (regex ? " (regex)" : ""));
      json request = grepRequest(id, root, query);
      request["regex"] = regex;
      ASSERT_TRUE(ask(request));
      // The whole line is compared, so member order and the absence of an error member are checked
      // as well.
      EXPECT_EQ(search_.lastLine(),
                R"({"id":)" + std::to_string(id) + R"(,"entries":[],"truncated":false})");
      ++id;
    }
  }
}

// A pattern that fails to compile still gets a full response, with empty entries and the parser's
// message as the error.
TEST_F(ServiceGrepTest, PatternThatDoesNotCompileIsTheError) {
  const std::string root = grepTree().path("literal");
  json request = grepRequest(1, root, "(");
  request["regex"] = true;
  ASSERT_TRUE(ask(request));
  EXPECT_EQ(
      search_.lastLine(),
      R"({"id":1,"entries":[],"truncated":false,"error":"regex parse error:\n    (\n    ^\nerror: unclosed group"})");
  // The root is checked first.
  request["id"] = 2;
  // The same bad pattern with a missing root: the error names the root, so the root is checked
  // before the pattern is compiled.
  request["root"] = std::string(kMissingRoot);
  const std::optional<json> r = ask(request);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->at("error"), "not a folder: " + std::string(kMissingRoot));
}

// ---------------------------------------------------------------------------
// Limits

TEST_F(ServiceGrepTest, LimitCountsEntriesNotMatches) {
  // Each case runs in the same process with its own id.
  struct Case {
    std::string folder;
    std::string query;
    std::optional<int64_t> limit;
    size_t entries;
    bool truncated;
  };
  // With no limit, solo is not truncated; a limit of 1 gives the same single entry but truncated,
  // and 2 does not truncate. mergeword.txt counts once, so merge has two entries and truncates
  // only at limits of 2 or less.
  const std::vector<Case> cases = {
      // Reaching the limit truncates, even when nothing more would match.
      {"solo", "onlyword", std::nullopt, 1, false},
      {"solo", "onlyword", 1, 1, true},
      {"solo", "onlyword", 2, 1, false},
      // A file whose name and content match counts once.
      {"merge", "mergeword", 3, 2, false},
      {"merge", "mergeword", 2, 2, true},
      {"merge", "mergeword", 1, 1, true},
  };
  int64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + ", limit " + (c.limit ? std::to_string(*c.limit) : "none"));
    // id++ gives each request its own id, so a response is never taken for another.
    json request = grepRequest(id++, grepTree().path(c.folder), c.query);
    if (c.limit) request["limit"] = *c.limit;
    const std::optional<json> r = ask(request);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->at("entries").size(), c.entries) << r->dump();
    EXPECT_EQ(r->at("truncated"), c.truncated);
    EXPECT_FALSE(r->contains("error")) << r->dump();
  }
}

// ---------------------------------------------------------------------------
// Entries as written

TEST_F(ServiceGrepTest, EntriesCarryMatchesAndNameRangesLast) {
  const FixtureTree& tree = grepTree();
  const std::string root = tree.path("merge");
  ASSERT_TRUE(ask(grepRequest(1, root, "mergeword")));
  // ordered_json keeps members in the order written, which the key-order check needs; json sorts
  // keys, so the value comparisons below ignore order.
  const nlohmann::ordered_json found = nlohmann::ordered_json::parse(search_.lastLine());
  ASSERT_EQ(found.at("entries").size(), 2u) << search_.lastLine();
  const nlohmann::ordered_json& both = found.at("entries")[0];
  Lines keys;
  for (const auto& [key, value] : both.items()) keys.push_back(key);
  // nameRanges comes after matches, as the last member.
  EXPECT_EQ(keys, (Lines{"name", "path", "directory", "hidden", "size", "modifiedAt", "extension",
                         "matches", "nameRanges"}));
  const std::string path = tree.path("merge/mergeword.txt");
  // size 15 is "mergeword here\n": 14 characters and the newline.
  EXPECT_EQ(json(both),
            json({{"name", "mergeword.txt"},
                  {"path", path},
                  {"directory", false},
                  {"hidden", false},
                  {"size", 15},
                  {"modifiedAt", modifiedAtOf(path)},
                  {"extension", "txt"},
                  {"matches", {{{"line", 1}, {"text", "mergeword here"}, {"ranges", {{0, 9}}}}}},
                  {"nameRanges", {{0, 9}}}}));
  Lines matchKeys;
  for (const auto& [key, value] : both.at("matches")[0].items()) matchKeys.push_back(key);
  EXPECT_EQ(matchKeys, (Lines{"line", "text", "ranges"}));

  // Without a name match there is no nameRanges member, without a content
  // match no matches member.
  const std::string plain = tree.path("merge/plain.txt");
  // size 12 is "a mergeword\n".
  EXPECT_EQ(json(found.at("entries")[1]),
            json({{"name", "plain.txt"},
                  {"path", plain},
                  {"directory", false},
                  {"hidden", false},
                  {"size", 12},
                  {"modifiedAt", modifiedAtOf(plain)},
                  {"extension", "txt"},
                  {"matches", {{{"line", 1}, {"text", "a mergeword"}, {"ranges", {{2, 11}}}}}}}));

  const std::string folder = tree.path("skip/node_modules");
  const std::optional<json> r = ask(grepRequest(2, tree.path("skip"), "node_modules"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->at("entries").size(), 2u) << r->dump();
  // Index 1 because Node_Modules sorts before node_modules; a folder has size 0, an empty
  // extension and no matches member.
  EXPECT_EQ(r->at("entries")[1], json({{"name", "node_modules"},
                                       {"path", folder},
                                       {"directory", true},
                                       {"hidden", false},
                                       {"size", 0},
                                       {"modifiedAt", modifiedAtOf(folder)},
                                       {"extension", ""},
                                       {"nameRanges", {{0, 12}}}}));

  // The name as listed, not in its NFC form; empty files are not read.
  const std::optional<json> nfc = ask(grepRequest(3, tree.path("nfc"), "x"));
  ASSERT_TRUE(nfc);
  ASSERT_EQ(nfc->at("entries").size(), 2u) << nfc->dump();
  // The name keeps its decomposed bytes, though its ranges are counted on the composed form.
  EXPECT_EQ(nfc->at("entries")[0].at("name"), "e\xCC\x81x");
  EXPECT_EQ(nfc->at("entries")[0].at("size"), 0);
  EXPECT_FALSE(nfc->at("entries")[0].contains("matches"));
}

TEST_F(ServiceGrepTest, SnippetTextIsEscapedLikeEveryText) {
  // A tree of its own, removed when the test ends.
  FixtureTree tree("tarnwick-grep-e2e");
  // Counting the unescaped text with the three-byte character as one unit: the tag is 11
  // characters, " & " brings it to 14, tab, control byte and that character to 17, a space to 18,
  // so mark is [18,22].
  tree.file("t.txt", "<tag a=\"1\"> & \t\x01\xE2\x80\xA8 mark\n");
  ASSERT_TRUE(ask(grepRequest(1, tree.root(), "mark")));
  const std::string& line = search_.lastLine();
  // A substring check, since size and modifiedAt differ from run to run.
  EXPECT_NE(
      line.find(
          R"("text":"\u003ctag a=\"1\"\u003e \u0026 \t\u0001\u2028 mark","ranges":[[18,22]])"),
      std::string::npos)
      << line;
}

// ---------------------------------------------------------------------------
// Searches cut short

class ServiceGrepLongTest : public ServiceGrepTest {
 protected:
  // A ten-minute budget so that only the other tests' cancel or budget can cut the walk short.
  static json longRequest(int64_t id) {
    json request = grepRequest(id, largeGrepTree().root(), "zz-marker");
    request["budgetMs"] = 600'000;
    return request;
  }
};

// Both markers, shallow then deep, and not truncated.
TEST_F(ServiceGrepLongTest, CompleteSearchFindsDeepFiles) {
  // What the other tests of this suite cut short.
  const std::optional<json> r = ask(longRequest(1));
  ASSERT_TRUE(r);
  EXPECT_EQ(pathsBelow(*r, largeGrepTree().root()), kMarkers);
  EXPECT_EQ(r->at("truncated"), false);
}

TEST_F(ServiceGrepLongTest, CancelStopsASearchInFlight) {
  // One write: the cancel is handled while the walk has barely begun.
  ASSERT_TRUE(search_.send(longRequest(1).dump() + "\n" +
                           json({{"op", "cancel"}, {"target", 1}}).dump() + "\n"));
  // The only response is the one to the search, id 1.
  const std::optional<json> r = search_.readResponse();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->at("id"), 1);
  EXPECT_EQ(r->at("truncated"), true);
  EXPECT_FALSE(r->contains("error")) << r->dump();
  // Any prefix found before the stop passes: none, the shallow file, or both in order.
  EXPECT_TRUE(isSortedSubsetOf(pathsBelow(*r, largeGrepTree().root()), kMarkers)) << r->dump();
}

TEST_F(ServiceGrepLongTest, BudgetEndsASearchInFlight) {
  json request = longRequest(1);
  // Overrides the long budget with one millisecond.
  request["budgetMs"] = 1;
  const std::optional<json> r = ask(request);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->at("truncated"), true);
  EXPECT_FALSE(r->contains("error")) << r->dump();
  // As with cancel: truncated, no error, and only markers in their order.
  EXPECT_TRUE(isSortedSubsetOf(pathsBelow(*r, largeGrepTree().root()), kMarkers)) << r->dump();
}

}  // namespace
}  // namespace tarnwick::search::testing
