// End-to-end tests of tarnwick-search: each test starts the built binary,
// writes request lines to its standard input and checks the response lines
// on its standard output, over folder trees that the tests make under /tmp.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "file-search/tests/fixture_tree.h"
#include "file-search/tests/search_process.h"

namespace tarnwick::search::testing {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Helpers

json namesRequest(int64_t id, const std::string& root, const std::string& query) {
  return {{"id", id}, {"op", "names"}, {"root", root}, {"query", query}};
}

// text as a JSON string literal, for request lines written by hand.
std::string quoted(const std::string& text) { return json(text).dump(); }

std::string notAFolder(const std::string& root) { return "not a folder: " + root; }

// The paths of a response's entries, in order.
Lines pathsOf(const json& response) {
  Lines paths;
  for (const json& e : response.at("entries")) paths.push_back(e.at("path").get<std::string>());
  return paths;
}

// The same with root and the slash after it taken off (paths outside root
// stay whole, so that a mismatch shows).
Lines pathsUnder(const json& response, const std::string& root) {
  Lines paths = pathsOf(response);
  for (std::string& path : paths) {
    if (path.rfind(root + "/", 0) == 0) path.erase(0, root.size() + 1);
  }
  return paths;
}

// modifiedAt as the service computes it: nanoseconds since the epoch as a
// double, in milliseconds. Follows symbolic links.
double modifiedAtOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
#ifdef __APPLE__
  const struct timespec& t = st.st_mtimespec;
#else
  const struct timespec& t = st.st_mtim;
#endif
  const int64_t nanos = static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  return static_cast<double>(nanos) / 1e6;
}

bool isSortedSubsetOf(const Lines& got, const Lines& all) {
  size_t at = 0;
  for (const std::string& path : got) {
    while (at < all.size() && all[at] != path) ++at;
    if (at == all.size()) return false;
    ++at;
  }
  return true;
}

void expectCleanExit(SearchProcess& search) {
  const SearchProcess::Finish finish = search.finish();
  EXPECT_EQ(finish.unreadLines, Lines{}) << "responses that no test read";
  EXPECT_EQ(finish.status, std::optional<int>(0));
  EXPECT_EQ(search.errorOutput(), "") << "the service writes nothing to standard error";
}

// ---------------------------------------------------------------------------
// Trees

// A small tree with one of each kind of name the name search treats in its
// own way. Built once per test process.
FixtureTree& namesTree() {
  static FixtureTree tree;
  static const bool built = [] {
    tree.file("needle.txt", "12345");
    tree.file("needle.app");  // A file, although its name is a bundle's.
    tree.file(".needle-env", "SECRET=1\n");
    tree.file(".git/needle-git.txt");
    tree.file("docs/needle-doc.md", "# doc\n");
    tree.file("docs/deep/needle-deep.txt");
    tree.file("node_modules/needle-mod.js");
    tree.file("Node_Modules/needle-mod2.js");
    tree.file("Tool.APP/needle-tool.txt");
    tree.file("Library.photoslibrary/needle-photo.txt");
    tree.file("Sound.musiclibrary/needle-music.txt");
    tree.file("Library/needle-lib.txt");
    tree.file("Plugins.Bundle/needle-plugin.txt");
    tree.file("Kit.framework/needle-kit.txt");
    tree.file("site.apps/needle-site.txt");
    tree.file("app.old/needle-old.txt");
    tree.file("bundle/needle-bundle.txt");
    tree.symlink("links/needle-link", "../docs");
    tree.symlink("links/logo.svg", "missing.svg");
    tree.symlink("links/file-link.txt", "../needle.txt");
    tree.file("order/PIN.txt");
    tree.file("order/pin b.txt");
    tree.file("order/pin-b.txt");
    tree.file("order/pin/pin.txt");
    tree.file("unicode/caf" + std::string(kEAcuteNfc) + "-nfc.txt");
    tree.file("unicode/caf" + std::string(kEAcuteNfd) + "-nfd.txt");
    tree.file("bytes/raw" + std::string(kInvalidUtf8Byte) + "byte.txt");
    tree.file("bytes/dir\xFE/inner-byte.txt");
    tree.file("html/a<b>&c/amp-file.txt");
    tree.file("escapes/esc\"\\\t\x01\xE2\x80\xA8.txt");
    return true;
  }();
  static_cast<void>(built);
  return tree;
}

// 501 files that all match "item".
FixtureTree& manyTree() {
  static FixtureTree tree;
  static const bool built = [] {
    for (int i = 0; i < 501; ++i) tree.file("item-" + std::to_string(i));
    return true;
  }();
  static_cast<void>(built);
  return tree;
}

// A tree whose full walk takes many folder listings one after another: a
// chain of nested folders (each level can only be listed once the one above
// it has been) beside a few thousand folders of files. Only two names hold
// "zz-marker". Searches over it are still running when a line sent right
// after the request is handled.
constexpr int kChainDepth = 1000;
const std::string kDeepMarker = [] {
  std::string path = "chain";
  for (int i = 0; i < kChainDepth; ++i) path += "/d";
  return path + "/zz-marker-end.txt";
}();
const std::string kShallowMarker = "wide/w0/s0/zz-marker.txt";
// Both markers in response order: by depth first.
const Lines kMarkers{kShallowMarker, kDeepMarker};

FixtureTree& largeTree() {
  static FixtureTree tree;
  static const bool built = [] {
    addSlowWalk(tree, kChainDepth, kDeepMarker, kShallowMarker, "", "");
    return true;
  }();
  static_cast<void>(built);
  return tree;
}

// One service per test, checked for a clean exit at the end: every response
// read, exit status 0, nothing on standard error.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(search_.started()); }
  void TearDown() override { expectCleanExit(search_); }

  std::optional<json> ask(const json& request) {
    if (!search_.sendRequest(request)) return std::nullopt;
    return search_.readResponse();
  }

  // Sends the lines in one write and reads one response per expected id;
  // returns them by id. A second response for one id is a failure.
  std::map<int64_t, json> askAll(const std::string& lines, size_t expected) {
    std::map<int64_t, json> byId;
    if (!search_.send(lines)) return byId;
    for (size_t i = 0; i < expected; ++i) {
      const std::optional<json> r = search_.readResponse();
      if (!r) break;
      const int64_t id = r->at("id").get<int64_t>();
      EXPECT_TRUE(byId.emplace(id, *r).second) << "two responses for id " << id;
    }
    return byId;
  }

  void expectNoResponse(int64_t sentinelId) {
    EXPECT_EQ(search_.linesBeforeSentinel(sentinelId), Lines{});
  }

  SearchProcess search_;
};

// ---------------------------------------------------------------------------
// Lines and their decoding

class ServiceLineTest : public ServiceTest {
 protected:
  // Sends each line on its own and checks that it is not answered. Had any of
  // them been taken as a request, its empty root would have been answered at
  // once.
  void expectDropped(const Lines& lines) {
    int64_t sentinel = 900'000;
    for (const std::string& line : lines) {
      SCOPED_TRACE("line: " + json(line).dump(-1, ' ', false, json::error_handler_t::replace));
      ASSERT_TRUE(search_.sendLine(line));
      expectNoResponse(sentinel);
      sentinel += 2;
    }
  }
};

TEST_F(ServiceLineTest, UndecodableLinesGetNoResponse) {
  expectDropped({
      "",
      "   ",
      "\t \r",
      "{",
      "}",
      "{\"id\":1,}",
      "{'id':2}",
      "nul",
      "[]",
      "[{\"id\":3}]",
      "42",
      "-1",
      "\"names\"",
      "true",
      "{\"id\":12,\"x\":01}",
      "{\"id\":13,\"x\":\xFF}",
  });
}

TEST_F(ServiceLineTest, MoreThanOneValueOrWhiteSpaceOnALineIsDropped) {
  expectDropped({
      "{\"id\":4}{\"id\":5}", "{\"id\":6} {\"id\":7}", "{\"id\":8} x", "{\"id\":9}]", "null null",
      std::string("{\"id\":10}\0", 10),
      "\xEF\xBB\xBF{\"id\":11}",  // A byte order mark.
      "\f{\"id\":14}", "{\"id\":15}\v",
      "\xC2\xA0{\"id\":16}",  // U+00A0 is white space to Unicode, not to JSON.
  });
}

TEST_F(ServiceLineTest, ValueOfTheWrongTypeDropsTheLine) {
  expectDropped({
      "{\"id\":20,\"limit\":2.5}",
      "{\"id\":21,\"limit\":1e2}",
      "{\"id\":22,\"limit\":2.0}",
      "{\"id\":23,\"limit\":\"5\"}",
      "{\"id\":24,\"limit\":9223372036854775808}",
      "{\"id\":25,\"limit\":-9223372036854775809}",
      "{\"id\":26,\"limit\":[1]}",
      "{\"id\":27,\"limit\":{}}",
      "{\"id\":28,\"limit\":true}",
      "{\"id\":29,\"budgetMs\":1.5e3}",
      "{\"id\":30,\"hidden\":1}",
      "{\"id\":31,\"regex\":\"true\"}",
      "{\"id\":32,\"op\":5}",
      "{\"id\":33,\"root\":[\"/\"]}",
      "{\"id\":34,\"query\":false}",
      "{\"id\":\"35\"}",
      "{\"id\":36.0}",
      "{\"id\":37,\"target\":\"1\"}",
      "{\"ID\":38,\"Limit\":0.5}",
      "{\"id\":39,\"PerFile\":{\"a\":1}}",
  });
}

TEST_F(ServiceLineTest, EmptyRequestIsAnsweredForTheEmptyRoot) {
  for (const std::string line : {"{}", "null", " \t{ }\r", "\tnull ", "{\"id\":null}"}) {
    SCOPED_TRACE("line: " + line);
    ASSERT_TRUE(search_.sendLine(line));
    ASSERT_TRUE(search_.readResponse());
    EXPECT_EQ(search_.lastLine(),
              R"({"id":0,"entries":[],"truncated":false,"error":"not a folder: "})");
  }
}

TEST_F(ServiceLineTest, KeysAndValuesFollowTheProtocolRules) {
  const std::string root = quoted(namesTree().root());
  // "needle-d" names two files; the tree walk takes no time to speak of.
  const std::string head = "\"op\":\"names\",\"root\":" + root + ",\"query\":\"needle-d\"";
  struct Case {
    int64_t id;
    std::string line;
    size_t entries;
    bool truncated;
  };
  const std::vector<Case> cases = {
      // Keys are matched without regard to case.
      {101, R"({"ID":101,"Op":"names","ROOT":)" + root + R"(,"Query":"needle-d"})", 2, false},
      {102, "{\"id\":102," + head + ",\"LIMIT\":1}", 1, true},
      {103, "{\"iD\":103," + head + ",\"BudgetMS\":60000,\"PERFILE\":1}", 2, false},
      // Keys that name no field are read and ignored, whatever they hold.
      {104,
       "{\"id\":104," + head +
           R"(,"per_file":1,"budget_ms":1,"extra":{"limit":1,"id":9},"list":[1,"a",null,{"b":2.5}]})",
       2, false},
      {105, "{\"id\":105," + head + ",\"note\":\"\xFF\xFE\"}", 2, false},
      // The last value of a key counts, in any spelling, unless it is null.
      {106, "{\"id\":1,\"id\":106," + head + "}", 2, false},
      {107, "{\"id\":107,\"ID\":null," + head + "}", 2, false},
      {108, "{\"id\":108," + head + ",\"limit\":1,\"limit\":null}", 1, true},
      {109, "{\"id\":109," + head + ",\"limit\":1,\"Limit\":5}", 2, false},
      {110, "{\"id\":110,\"query\":\"nothing\"," + head + "}", 2, false},
      {111, "{\"id\":111," + head + ",\"query\":null,\"hidden\":null,\"regex\":null}", 2, false},
      // Zero and negative limits and budgets take the defaults.
      {112, "{\"id\":112," + head + ",\"limit\":0}", 2, false},
      {113, "{\"id\":113," + head + ",\"limit\":-3}", 2, false},
      {114, "{\"id\":114," + head + ",\"budgetMs\":0}", 2, false},
      {115, "{\"id\":115," + head + ",\"budgetMs\":-7}", 2, false},
      {116, "{\"id\":116," + head + ",\"budgetMs\":-9223372036854775808}", 2, false},
      // Ids are echoed as given; a line may end with a carriage return.
      {-117, "{\"id\":-117," + head + "}", 2, false},
      {9223372036854775807, "{\"id\":9223372036854775807," + head + "}", 2, false},
      {118, "{\"id\":118," + head + "}\r", 2, false},
      {119, " { \"id\" : 119 , " + head + " } ", 2, false},
      // The target of a request that is not "cancel" plays no part.
      {120, "{\"id\":120," + head + ",\"target\":101}", 2, false},
  };
  std::string lines;
  for (const Case& c : cases) lines += c.line + "\n";
  const std::map<int64_t, json> byId = askAll(lines, cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE("line: " + c.line);
    const auto it = byId.find(c.id);
    ASSERT_NE(it, byId.end()) << "no response";
    EXPECT_EQ(it->second.at("entries").size(), c.entries);
    EXPECT_EQ(it->second.at("truncated"), c.truncated);
    EXPECT_FALSE(it->second.contains("error")) << it->second.dump();
  }
}

TEST_F(ServiceLineTest, LongLinesAreServed) {
  const std::string root = quoted(namesTree().root());
  const std::string tail = "\"op\":\"names\",\"root\":" + root + ",\"query\":\"needle-doc\"}";
  std::string list = "[0";
  while (list.size() < 150'000) list += ",0";
  list += "]";
  // Sent in one write, so that the lines cross the edges of the service's
  // 64 KiB reads at many points.
  const std::string lines = "{\"id\":1,\"pad\":\"" + std::string(200'000, 'x') + "\"," + tail +
                            "\n" + std::string(70'000, ' ') + "{\"id\":2," + tail + "\n" +
                            "{\"id\":3,\"pad\":" + list + "," + tail + "\n" + "{\"id\":4," + tail +
                            "\n";
  const std::map<int64_t, json> byId = askAll(lines, 4);
  for (int64_t id = 1; id <= 4; ++id) {
    SCOPED_TRACE("id " + std::to_string(id));
    ASSERT_EQ(byId.count(id), 1u);
    EXPECT_EQ(pathsUnder(byId.at(id), namesTree().root()), Lines{"docs/needle-doc.md"});
  }
}

// A line longer than the service takes is passed over, without being held
// whole, like any line that is not a request; the next line is served.
TEST_F(ServiceLineTest, OverlongLineIsPassedOver) {
  constexpr size_t kOverlong = (64u << 20) + 1;
  const std::string tail = namesRequest(1, namesTree().root(), "needle-doc").dump();
  // A request that would be answered, were it not far too long.
  std::string line = "{\"pad\":\"" + std::string(kOverlong, 'x') + "\"," + tail.substr(1) + "\n";
  ASSERT_TRUE(search_.send(line));
  line.clear();
  line.shrink_to_fit();
  const std::optional<json> r = ask(namesRequest(2, namesTree().root(), "needle-doc"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->at("id"), 2);
  EXPECT_EQ(pathsUnder(*r, namesTree().root()), Lines{"docs/needle-doc.md"});
  expectNoResponse(900'000);
  // Far less than the line: the service never held it. (The sanitizers'
  // own memory would hide that.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(processStatus(search_.pid(), "VmHWM"), 48 * 1024);
#endif
}

TEST_F(ServiceLineTest, RequestWrittenInPiecesIsOneLine) {
  const std::string line = namesRequest(7, namesTree().root(), "needle-doc").dump() + "\n";
  const size_t half = line.size() / 2;
  ASSERT_TRUE(search_.send(line.substr(0, half)));
  // Give the service a chance to read the first piece on its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(search_.send(line.substr(half)));
  const std::optional<json> r = search_.readResponse();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->at("id"), 7);
  EXPECT_EQ(pathsUnder(*r, namesTree().root()), Lines{"docs/needle-doc.md"});
  expectNoResponse(900'000);
}

TEST_F(ServiceLineTest, LastLineWithoutLineFeedEndsTheServiceCleanly) {
  // A complete line first, to show that the service is up.
  ASSERT_TRUE(search_.sendRequest(namesRequest(1, std::string(kMissingRoot), "x")));
  ASSERT_TRUE(search_.readResponse());
  ASSERT_TRUE(search_.send(namesRequest(2, std::string(kMissingRoot), "x").dump()));
  // The last line is handled once the input has ended, and the service exits
  // at that moment without waiting for its answer: the answer may be lost,
  // but when it comes it must be this one.
  const SearchProcess::Finish finish = search_.finish();
  EXPECT_EQ(finish.status, std::optional<int>(0));
  for (const std::string& line : finish.unreadLines) {
    EXPECT_EQ(line, R"({"id":2,"entries":[],"truncated":false,"error":"not a folder: )" +
                        std::string(kMissingRoot) + "\"}");
  }
  EXPECT_LE(finish.unreadLines.size(), 1u);
}

// ---------------------------------------------------------------------------
// Dispatch: the root is checked first, then the op

class ServiceDispatchTest : public ServiceTest {};

TEST_F(ServiceDispatchTest, RootThatIsNoFolderIsReportedWhateverTheOp) {
  const FixtureTree& tree = namesTree();
  const Lines roots = {
      tree.path("needle.txt"),
      tree.path("needle.txt/"),
      tree.path("missing"),
      tree.path("missing/"),
      tree.path("links/logo.svg"),
      tree.path("links/file-link.txt"),
      "",
      "relative/missing",
      // A zero byte ends a path for the system: the root is not what
      // comes before it.
      tree.root() + std::string(1, '\0') + "/docs",
  };
  int64_t id = 1;
  for (const std::string& root : roots) {
    for (const std::string op : {"names", "grep", "Names", "bogus", ""}) {
      SCOPED_TRACE("root " + root + ", op " + op);
      json request = namesRequest(id, root, "needle");
      request["op"] = op;
      const std::optional<json> r = ask(request);
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, json({{"id", id},
                          {"entries", json::array()},
                          {"truncated", false},
                          {"error", notAFolder(root)}}));
      ++id;
    }
  }
}

// However short the budget, what needs no walk is answered as ever.
TEST_F(ServiceDispatchTest, ChecksAnswerWhateverTheBudget) {
  const std::string root = namesTree().root();
  struct Case {
    json request;
    json expected;
  };
  const std::vector<Case> cases = {
      {{{"op", "grep"}, {"root", std::string(kMissingRoot)}, {"query", "x"}},
       {{"entries", json::array()},
        {"truncated", false},
        {"error", notAFolder(std::string(kMissingRoot))}}},
      {{{"op", "bogus"}, {"root", root}, {"query", "x"}},
       {{"entries", json::array()}, {"truncated", false}, {"error", "unknown op: bogus"}}},
      {{{"op", "names"}, {"root", root}, {"query", "  "}},
       {{"entries", json::array()}, {"truncated", false}}},
  };
  int64_t id = 1;
  for (const Case& c : cases) {
    for (int repeat = 0; repeat < 20; ++repeat, ++id) {
      SCOPED_TRACE(c.request.dump());
      json request = c.request;
      request["id"] = id;
      request["budgetMs"] = 1;
      json expected = c.expected;
      expected["id"] = id;
      const std::optional<json> r = ask(request);
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, expected);
    }
  }
}

TEST_F(ServiceDispatchTest, RootIsEchoedAsDecoded) {
  // A byte that is not UTF-8 reaches the error as U+FFFD.
  ASSERT_TRUE(
      search_.sendLine("{\"id\":1,\"op\":\"names\",\"root\":\"/nonexistent/a\xFF"
                       "b\"}"));
  const std::optional<json> r = search_.readResponse();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->at("error"), notAFolder("/nonexistent/a" + std::string(kReplacement) + "b"));
  // A lone surrogate escape is well-formed JSON: the line is answered.
  ASSERT_TRUE(search_.sendLine(R"({"id":2,"root":"/nonexistent/\ud800"})"));
  const std::optional<json> lone = search_.readResponse();
  ASSERT_TRUE(lone);
  EXPECT_EQ(lone->at("id"), 2);
  EXPECT_EQ(lone->at("error").get<std::string>().rfind("not a folder: /nonexistent/", 0), 0u);
  // Escapes in the request are decoded; <, > and & are escaped again.
  ASSERT_TRUE(search_.sendLine(R"({"id":3,"root":"/nonexistent/\u00e9\u003c\t>"})"));
  ASSERT_TRUE(search_.readResponse());
  EXPECT_EQ(search_.lastLine(),
            "{\"id\":3,\"entries\":[],\"truncated\":false,\"error\":\"not a folder: "
            "/nonexistent/\xC3\xA9\\u003c\\t\\u003e\"}");
}

TEST_F(ServiceDispatchTest, UnknownOpOverAFolderIsNamed) {
  // Ops are compared exactly; only "names" is searched here.
  const std::string root = namesTree().root();
  int64_t id = 1;
  for (const std::string op : {"Names", "NAMES", "names ", "GREP", "Cancel", "search", ""}) {
    SCOPED_TRACE("op \"" + op + "\"");
    json request = namesRequest(id, root, "needle");
    request["op"] = op;
    const std::optional<json> r = ask(request);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, json({{"id", id},
                        {"entries", json::array()},
                        {"truncated", false},
                        {"error", "unknown op: " + op}}));
    ++id;
  }
  // No op at all is the empty op.
  const std::optional<json> r = ask({{"id", 99}, {"root", root}, {"query", "needle"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->at("error"), "unknown op: ");
}

TEST_F(ServiceDispatchTest, RootThatLinksToAFolderIsSearched) {
  const std::string root = namesTree().path("links/needle-link");
  const std::optional<json> r = ask(namesRequest(1, root, "needle"));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->contains("error")) << r->dump();
  EXPECT_EQ(pathsUnder(*r, root), (Lines{"needle-doc.md", "deep/needle-deep.txt"}));
  EXPECT_EQ(r->at("truncated"), false);
}

// ---------------------------------------------------------------------------
// Name search: which names are found, in which order

struct NamesCase {
  const char* label;
  std::string query;
  bool hidden;
  Lines expected;  // Paths below the root, in response order.
};

std::ostream& operator<<(std::ostream& out, const NamesCase& c) { return out << c.label; }

class ServiceNamesQueryTest : public ServiceTest,
                              public ::testing::WithParamInterface<NamesCase> {};

TEST_P(ServiceNamesQueryTest, FindsExactlyTheseNames) {
  const NamesCase& c = GetParam();
  json request = namesRequest(1, namesTree().root(), c.query);
  request["hidden"] = c.hidden;
  const std::optional<json> r = ask(request);
  ASSERT_TRUE(r);
  EXPECT_EQ(pathsUnder(*r, namesTree().root()), c.expected);
  EXPECT_EQ(r->at("truncated"), false);
  EXPECT_FALSE(r->contains("error")) << r->dump();
}

const std::string kNfdName = "unicode/caf" + std::string(kEAcuteNfd) + "-nfd.txt";
const std::string kNfcName = "unicode/caf" + std::string(kEAcuteNfc) + "-nfc.txt";

INSTANTIATE_TEST_SUITE_P(
    Queries, ServiceNamesQueryTest,
    ::testing::Values(
        // Folders of every depth, ordered by depth, then by path bytes (upper
        // case before lower case); hidden names, node_modules and bundle
        // folders are not entered; a link to a folder is reported, not entered.
        NamesCase{
            "visible",
            "needle",
            false,
            {"needle.app", "needle.txt", "Library/needle-lib.txt", "Node_Modules/needle-mod2.js",
             "app.old/needle-old.txt", "bundle/needle-bundle.txt", "docs/needle-doc.md",
             "links/needle-link", "site.apps/needle-site.txt", "docs/deep/needle-deep.txt"}},
        NamesCase{"hiddenToo",
                  "needle",
                  true,
                  {".needle-env", "needle.app", "needle.txt", ".git/needle-git.txt",
                   "Library/needle-lib.txt", "Node_Modules/needle-mod2.js",
                   "app.old/needle-old.txt", "bundle/needle-bundle.txt", "docs/needle-doc.md",
                   "links/needle-link", "site.apps/needle-site.txt", "docs/deep/needle-deep.txt"}},
        NamesCase{"hiddenFileSkipped", "env", false, {}},
        NamesCase{"hiddenFileReported", "env", true, {".needle-env"}},
        NamesCase{"hiddenFolderSkipped", "git", false, {}},
        NamesCase{"hiddenFolderEntered", "git", true, {".git", ".git/needle-git.txt"}},
        NamesCase{"nodeModulesReportedNotEntered",
                  "node_modules",
                  false,
                  {"Node_Modules", "node_modules"}},
        NamesCase{
            "onlyExactNodeModulesSkipped", "needle-mod", false, {"Node_Modules/needle-mod2.js"}},
        NamesCase{"bundlesReportedNotEntered",
                  "library",
                  false,
                  {"Library", "Library.photoslibrary", "Sound.musiclibrary"}},
        NamesCase{"appFolderAndAppFile", ".app", false, {"Tool.APP", "needle.app", "site.apps"}},
        NamesCase{"trimmedAndFolded", " \tNEEDLE-DOC \t", false, {"docs/needle-doc.md"}},
        NamesCase{"trimmedUnicodeSpace",
                  "\xC2\xA0NeEdLe-LiB\xE3\x80\x80",
                  false,
                  {"Library/needle-lib.txt"}},
        NamesCase{"slashFindsNothing", "docs/needle", false, {}},
        NamesCase{"emptyQuery", "", true, {}}, NamesCase{"blankQuery", " \t ", true, {}},
        NamesCase{"unicodeBlankQuery", "\xE3\x80\x80\xC2\xA0", true, {}},
        NamesCase{"orderByPathBytes",
                  "pin",
                  false,
                  {"order/PIN.txt", "order/pin", "order/pin b.txt", "order/pin-b.txt",
                   "order/pin/pin.txt"}},
        NamesCase{"composedQuery", "caf" + std::string(kEAcuteNfc), false, {kNfdName, kNfcName}},
        NamesCase{"decomposedQuery", "caf" + std::string(kEAcuteNfd), false, {kNfdName, kNfcName}},
        NamesCase{"upperCaseComposedQuery", "CAF\xC3\x89", false, {kNfdName, kNfcName}},
        NamesCase{"upperCaseDecomposedQuery", "CAFE\xCC\x81-NFD", false, {kNfdName}},
        NamesCase{"baseLetterIsNotTheAccentedOne", "cafe", false, {}},
        NamesCase{"invalidUtf8Replaced",
                  "byte",
                  false,
                  {"bytes", "bytes/raw" + std::string(kReplacement) + "byte.txt",
                   "bytes/dir" + std::string(kReplacement) + "/inner-byte.txt"}}),
    [](const ::testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Name search: entries, limits and paths

class ServiceNamesTest : public ServiceTest {};

TEST_F(ServiceNamesTest, EntriesDescribeWhatTheyName) {
  const FixtureTree& tree = namesTree();
  struct Case {
    std::string query;
    bool hidden;
    json expected;
  };
  auto entry = [&](const std::string& relative, bool directory, bool hidden, int64_t size,
                   double modifiedAt, const std::string& extension) {
    const std::string name = relative.substr(relative.rfind('/') + 1);
    return json{
        {"name", name}, {"path", tree.path(relative)}, {"directory", directory}, {"hidden", hidden},
        {"size", size}, {"modifiedAt", modifiedAt},    {"extension", extension}};
  };
  const std::vector<Case> cases = {
      {"needle.txt", false,
       entry("needle.txt", false, false, 5, modifiedAtOf(tree.path("needle.txt")), "txt")},
      {"docs", false, entry("docs", true, false, 0, modifiedAtOf(tree.path("docs")), "")},
      {"needle-env", true,
       entry(".needle-env", false, true, 9, modifiedAtOf(tree.path(".needle-env")), "")},
      // Links are followed for everything but the name and the path.
      {"needle-link", false,
       entry("links/needle-link", true, false, 0, modifiedAtOf(tree.path("docs")), "")},
      {"file-link", false,
       entry("links/file-link.txt", false, false, 5, modifiedAtOf(tree.path("needle.txt")), "txt")},
      // A link that leads nowhere keeps what the listing told.
      {"logo", false, entry("links/logo.svg", false, false, 0, 0, "svg")},
      {"tool.app", false,
       entry("Tool.APP", true, false, 0, modifiedAtOf(tree.path("Tool.APP")), "")},
  };
  int64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE("query " + c.query);
    json request = namesRequest(id++, tree.root(), c.query);
    request["hidden"] = c.hidden;
    const std::optional<json> r = ask(request);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->at("entries").size(), 1u) << r->dump();
    EXPECT_EQ(r->at("entries")[0], c.expected);
    // Modification times are written as plain decimals.
    std::smatch written;
    ASSERT_TRUE(
        std::regex_search(search_.lastLine(), written, std::regex("\"modifiedAt\":([^,]*),")));
    EXPECT_TRUE(std::regex_match(written[1].str(), std::regex("0|[1-9][0-9]*(\\.[0-9]+)?")))
        << written[1];
  }
}

TEST_F(ServiceNamesTest, LimitTruncates) {
  const std::string root = namesTree().root();
  struct Case {
    std::string query;
    int64_t limit;
    Lines expected;
    bool truncated;
  };
  const std::vector<Case> cases = {
      // Reaching the limit truncates, even when nothing more would match.
      {"needle-doc", 1, {"docs/needle-doc.md"}, true},
      {"needle-d", 2, {"docs/needle-doc.md", "docs/deep/needle-deep.txt"}, true},
      {"needle-d", 3, {"docs/needle-doc.md", "docs/deep/needle-deep.txt"}, false},
      {"no-such-name", 1, {}, false},
      {"needle-d", 9223372036854775807, {"docs/needle-doc.md", "docs/deep/needle-deep.txt"}, false},
  };
  int64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE("query " + c.query + ", limit " + std::to_string(c.limit));
    json request = namesRequest(id++, root, c.query);
    request["limit"] = c.limit;
    const std::optional<json> r = ask(request);
    ASSERT_TRUE(r);
    EXPECT_EQ(pathsUnder(*r, root), c.expected);
    EXPECT_EQ(r->at("truncated"), c.truncated);
  }
  // With a limit of one over many matches, the one entry is one of them.
  json request = namesRequest(id, root, "needle");
  request["limit"] = 1;
  const std::optional<json> r = ask(request);
  ASSERT_TRUE(r);
  const Lines got = pathsUnder(*r, root);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].find("needle") != std::string::npos) << got[0];
  EXPECT_EQ(r->at("truncated"), true);
}

TEST_F(ServiceNamesTest, DefaultLimitIs500) {
  const std::string root = manyTree().root();
  struct Case {
    const char* label;
    std::optional<int64_t> limit;  // Left out when empty.
    size_t entries;
    bool truncated;
  };
  const std::vector<Case> cases = {
      {"no limit", std::nullopt, 500, true},
      {"zero", 0, 500, true},
      {"negative", -3, 500, true},
      {"exactly the matches", 501, 501, true},
      {"above the matches", 502, 501, false},
  };
  int64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    json request = namesRequest(id++, root, "item");
    if (c.limit) request["limit"] = *c.limit;
    const std::optional<json> r = ask(request);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->at("entries").size(), c.entries);
    EXPECT_EQ(r->at("truncated"), c.truncated);
  }
  // A null limit is a missing one.
  ASSERT_TRUE(search_.sendLine(R"({"id":9,"op":"names","query":"item","limit":null,"root":)" +
                               quoted(root) + "}"));
  const std::optional<json> r = search_.readResponse();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->at("entries").size(), 500u);
}

TEST_F(ServiceNamesTest, OversizedBudgetIsServed) {
  const std::string root = namesTree().root();
  int64_t id = 1;
  for (const int64_t budget :
       {int64_t{9'223'372'036'854}, int64_t{9'223'372'036'855}, int64_t{4'611'686'018'427'387'904},
        std::numeric_limits<int64_t>::max()}) {
    SCOPED_TRACE("budgetMs " + std::to_string(budget));
    json request = namesRequest(id++, root, "needle-d");
    request["budgetMs"] = budget;
    const std::optional<json> r = ask(request);
    ASSERT_TRUE(r);
    EXPECT_EQ(pathsUnder(*r, root), (Lines{"docs/needle-doc.md", "docs/deep/needle-deep.txt"}));
    EXPECT_EQ(r->at("truncated"), false);
  }
}

TEST_F(ServiceNamesTest, PathsAreCleanedForTheGivenRoot) {
  const std::string root = namesTree().root();
  const std::string doc = root + "/docs/needle-doc.md";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {root + "/", doc},
      {root + "//", doc},
      {root + "/.", doc},
      {root + "/./docs/", doc},
      {root + "/docs/../docs", doc},
      {root + "/docs/deep/..", doc},
      {root + "/docs//deep/../", doc},
  };
  int64_t id = 1;
  for (const auto& [given, expected] : cases) {
    SCOPED_TRACE("root " + given);
    const std::optional<json> r = ask(namesRequest(id++, given, "needle-doc"));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->at("entries").size(), 1u) << r->dump();
    EXPECT_EQ(r->at("entries")[0].at("path"), expected);
  }
}

TEST_F(ServiceNamesTest, RelativeRootGivesRelativePaths) {
  const std::string root = namesTree().root();
  const std::string base = root.substr(root.rfind('/') + 1);
  SearchProcess inTree(root);
  ASSERT_TRUE(inTree.started());
  const std::vector<std::pair<std::string, Lines>> cases = {
      {".", {"docs/needle-doc.md", "docs/deep/needle-deep.txt"}},
      {"./", {"docs/needle-doc.md", "docs/deep/needle-deep.txt"}},
      {"docs", {"docs/needle-doc.md", "docs/deep/needle-deep.txt"}},
      {"./docs/", {"docs/needle-doc.md", "docs/deep/needle-deep.txt"}},
      {"docs/deep/..", {"docs/needle-doc.md", "docs/deep/needle-deep.txt"}},
      {"docs/deep", {"docs/deep/needle-deep.txt"}},
      {"../" + base + "/docs",
       {"../" + base + "/docs/needle-doc.md", "../" + base + "/docs/deep/needle-deep.txt"}},
  };
  int64_t id = 1;
  for (const auto& [given, expected] : cases) {
    SCOPED_TRACE("root " + given);
    ASSERT_TRUE(inTree.sendRequest(namesRequest(id++, given, "needle-d")));
    const std::optional<json> r = inTree.readResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(pathsOf(*r), expected);
    EXPECT_EQ(r->at("truncated"), false);
  }
  expectCleanExit(inTree);
}

// ---------------------------------------------------------------------------
// Response lines as written

class ServiceOutputTest : public ServiceTest {};

TEST_F(ServiceOutputTest, HtmlCharactersInPathsAreEscaped) {
  const std::optional<json> r = ask(namesRequest(1, namesTree().root(), "amp-file"));
  ASSERT_TRUE(r);
  EXPECT_EQ(pathsUnder(*r, namesTree().root()), Lines{"html/a<b>&c/amp-file.txt"});
  const std::string& line = search_.lastLine();
  EXPECT_NE(line.find(R"(/html/a\u003cb\u003e\u0026c/amp-file.txt")"), std::string::npos) << line;
  EXPECT_EQ(line.find_first_of("<>&"), std::string::npos) << line;
}

TEST_F(ServiceOutputTest, ControlCharactersAndLineSeparatorsAreEscaped) {
  const std::optional<json> r = ask(namesRequest(1, namesTree().root(), "esc\""));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->at("entries").size(), 1u) << r->dump();
  EXPECT_EQ(r->at("entries")[0].at("name"), "esc\"\\\t\x01\xE2\x80\xA8.txt");
  const std::string& line = search_.lastLine();
  EXPECT_NE(line.find(R"("name":"esc\"\\\t\u0001\u2028.txt")"), std::string::npos) << line;
}

TEST_F(ServiceOutputTest, InvalidUtf8InNamesIsWrittenAsReplacement) {
  const std::string root = namesTree().root();
  const std::optional<json> r = ask(namesRequest(1, root, "raw"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->at("entries").size(), 1u) << r->dump();
  const std::string name = "raw" + std::string(kReplacement) + "byte.txt";
  EXPECT_EQ(r->at("entries")[0].at("name"), name);
  EXPECT_EQ(r->at("entries")[0].at("path"), root + "/bytes/" + name);
  EXPECT_EQ(search_.lastLine().find('\xFF'), std::string::npos);
}

TEST_F(ServiceOutputTest, MembersComeInRecordOrder) {
  const std::string root = namesTree().root();
  ASSERT_TRUE(ask(namesRequest(1, root, "needle.txt")));
  const nlohmann::ordered_json found = nlohmann::ordered_json::parse(search_.lastLine());
  auto keys = [](const nlohmann::ordered_json& object) {
    Lines names;
    for (const auto& [key, value] : object.items()) names.push_back(key);
    return names;
  };
  EXPECT_EQ(keys(found), (Lines{"id", "entries", "truncated"}));
  ASSERT_EQ(found.at("entries").size(), 1u);
  EXPECT_EQ(keys(found.at("entries")[0]),
            (Lines{"name", "path", "directory", "hidden", "size", "modifiedAt", "extension"}));

  // No results: an empty list, never null; no error member without an error.
  ASSERT_TRUE(ask(namesRequest(2, root, "no-such-name")));
  EXPECT_EQ(search_.lastLine(), R"({"id":2,"entries":[],"truncated":false})");
  ASSERT_TRUE(ask(namesRequest(3, root, " ")));
  EXPECT_EQ(search_.lastLine(), R"({"id":3,"entries":[],"truncated":false})");
}

// ---------------------------------------------------------------------------
// Cancel lines

class ServiceCancelTest : public ServiceTest {};

TEST_F(ServiceCancelTest, CancelLinesGetNoResponse) {
  const std::string root = quoted(namesTree().root());
  // A request that has been answered already: cancelling it does nothing.
  ASSERT_TRUE(ask(namesRequest(5, namesTree().root(), "needle")));
  const Lines lines = {
      R"({"op":"cancel","target":424242})",
      R"({"op":"cancel"})",
      R"({"op":"cancel","target":5})",
      R"({"OP":"cancel","Target":5})",
      R"({"id":6,"op":"cancel","target":6,"root":)" + root +
          R"(,"query":"needle","limit":-1,"extra":{"a":[1,{"b":null}]}})",
      R"({"id":7,"op":"cancel","root":"/nonexistent","budgetMs":1})",
  };
  int64_t sentinel = 900'000;
  for (const std::string& line : lines) {
    SCOPED_TRACE("line: " + line);
    ASSERT_TRUE(search_.sendLine(line));
    expectNoResponse(sentinel);
    sentinel += 2;
  }
}

// ---------------------------------------------------------------------------
// Searches that are still running when later lines arrive

class ServiceLongSearchTest : public ServiceTest {
 protected:
  // A search over the large tree for both markers, with time to finish.
  static json longRequest(int64_t id, const std::string& query = "zz-marker") {
    json request = namesRequest(id, largeTree().root(), query);
    request["budgetMs"] = 600'000;
    return request;
  }
  static std::string lineOf(const json& request) { return request.dump() + "\n"; }

  // Checks that the response to longRequest() with its default query ran to
  // the end: both markers, in order, and not cut short.
  static void expectCompleteWalk(const json& response) {
    EXPECT_EQ(pathsUnder(response, largeTree().root()), kMarkers);
    EXPECT_EQ(response.at("truncated"), false);
  }
};

TEST_F(ServiceLongSearchTest, CompleteWalkFindsDeepEntries) {
  // What the other tests of this suite cut short.
  const std::optional<json> r = ask(longRequest(1));
  ASSERT_TRUE(r);
  expectCompleteWalk(*r);
}

TEST_F(ServiceLongSearchTest, CancelStopsASearchInFlight) {
  // One write: the cancel is handled while the walk has barely begun.
  ASSERT_TRUE(
      search_.send(lineOf(longRequest(1)) + json({{"op", "cancel"}, {"target", 1}}).dump() + "\n"));
  const std::optional<json> r = search_.readResponse();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->at("id"), 1);
  EXPECT_EQ(r->at("truncated"), true);
  EXPECT_FALSE(r->contains("error")) << r->dump();
  const Lines got = pathsUnder(*r, largeTree().root());
  EXPECT_TRUE(isSortedSubsetOf(got, kMarkers)) << r->dump();
  expectNoResponse(900'000);
}

TEST_F(ServiceLongSearchTest, BudgetEndsASearchInFlight) {
  const std::string head =
      R"("op":"names","query":"zz-marker","root":)" + quoted(largeTree().root());
  // The key in any case, also under Unicode case folding: U+017F (long s)
  // folds to "s".
  const Lines budgets = {R"("budgetMs":1)", R"("BUDGETMS":1)", "\"budgetM\xC5\xBF\":1"};
  int64_t id = 1;
  for (const std::string& budget : budgets) {
    SCOPED_TRACE(budget);
    ASSERT_TRUE(
        search_.sendLine("{\"id\":" + std::to_string(id) + "," + head + "," + budget + "}"));
    const std::optional<json> r = search_.readResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->at("id"), id++);
    EXPECT_EQ(r->at("truncated"), true);
    EXPECT_FALSE(r->contains("error")) << r->dump();
    EXPECT_TRUE(isSortedSubsetOf(pathsUnder(*r, largeTree().root()), kMarkers)) << r->dump();
  }
}

TEST_F(ServiceLongSearchTest, FastRequestAnswersBeforeSlowOne) {
  ASSERT_TRUE(search_.send(lineOf(longRequest(1)) +
                           lineOf(namesRequest(2, std::string(kMissingRoot), "x"))));
  const std::optional<json> fast = search_.readResponse();
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->at("id"), 2);
  EXPECT_EQ(fast->at("error"), notAFolder(std::string(kMissingRoot)));
  const std::optional<json> slow = search_.readResponse();
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->at("id"), 1);
  expectCompleteWalk(*slow);
}

TEST_F(ServiceLongSearchTest, CancelReachesOnlyTheLatestRequestWithItsId) {
  // Two searches share id 5: the first looks for both markers, the second
  // only for the deep one, so their answers tell them apart.
  ASSERT_TRUE(search_.send(lineOf(longRequest(5)) + lineOf(longRequest(5, "zz-marker-end")) +
                           json({{"op", "cancel"}, {"target", 5}}).dump() + "\n"));
  const std::optional<json> cancelled = search_.readResponse();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->at("id"), 5);
  EXPECT_EQ(cancelled->at("truncated"), true);
  EXPECT_TRUE(isSortedSubsetOf(pathsUnder(*cancelled, largeTree().root()), Lines{kDeepMarker}))
      << cancelled->dump();
  // The second one has answered and left the table: this cancel reaches
  // neither of them.
  ASSERT_TRUE(search_.sendRequest({{"op", "cancel"}, {"target", 5}}));
  const std::optional<json> complete = search_.readResponse();
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->at("id"), 5);
  expectCompleteWalk(*complete);
}

TEST_F(ServiceLongSearchTest, AnEarlierRequestWithTheSameIdLeavesTheLaterOneCancellable) {
  // A quick search and then a long one, both id 5: the quick one answers
  // first, and its clean-up must not take the long one's cancel handle.
  ASSERT_TRUE(search_.send(lineOf(namesRequest(5, namesTree().root(), "needle-doc")) +
                           lineOf(longRequest(5))));
  const std::optional<json> quick = search_.readResponse();
  ASSERT_TRUE(quick);
  EXPECT_EQ(pathsUnder(*quick, namesTree().root()), Lines{"docs/needle-doc.md"});
  ASSERT_TRUE(search_.sendRequest({{"op", "cancel"}, {"target", 5}}));
  const std::optional<json> cancelled = search_.readResponse();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->at("id"), 5);
  EXPECT_EQ(cancelled->at("truncated"), true);
  EXPECT_TRUE(isSortedSubsetOf(pathsUnder(*cancelled, largeTree().root()), kMarkers))
      << cancelled->dump();
}

TEST_F(ServiceLongSearchTest, ClosingInputDropsSearchesInFlight) {
  ASSERT_TRUE(search_.send(lineOf(longRequest(1)) + lineOf(longRequest(2))));
  const SearchProcess::Finish finish = search_.finish();
  EXPECT_EQ(finish.unreadLines, Lines{});
  EXPECT_EQ(finish.status, std::optional<int>(0));
}

// ---------------------------------------------------------------------------
// Many requests at once

class ServiceConcurrencyTest : public ServiceTest {};

TEST_F(ServiceConcurrencyTest, ManyRequestsInFlightAreAllAnswered) {
  const std::string root = namesTree().root();
  constexpr int64_t kRequests = 300;
  std::string lines;
  for (int64_t id = 1; id <= kRequests; ++id) {
    json request = namesRequest(id, root, "needle-d");
    // So many searches at once can be slow on a loaded machine; the budget
    // must not be what ends them.
    request["budgetMs"] = 600000;
    if (id % 3 == 0) request["limit"] = 1;
    if (id % 5 == 0) request["root"] = std::string(kMissingRoot);
    lines += request.dump() + "\n";
  }
  const std::map<int64_t, json> byId = askAll(lines, kRequests);
  ASSERT_EQ(byId.size(), static_cast<size_t>(kRequests));
  for (const auto& [id, r] : byId) {
    SCOPED_TRACE("id " + std::to_string(id));
    ASSERT_TRUE(id >= 1 && id <= kRequests);
    if (id % 5 == 0) {
      EXPECT_EQ(r.at("error"), notAFolder(std::string(kMissingRoot)));
    } else if (id % 3 == 0) {
      EXPECT_EQ(pathsUnder(r, root).size(), 1u);
      EXPECT_EQ(r.at("truncated"), true);
    } else {
      EXPECT_EQ(pathsUnder(r, root), (Lines{"docs/needle-doc.md", "docs/deep/needle-deep.txt"}));
      EXPECT_EQ(r.at("truncated"), false);
    }
  }
}

}  // namespace
}  // namespace tarnwick::search::testing
