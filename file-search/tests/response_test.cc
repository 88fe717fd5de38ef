#include "file-search/response.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tarnwick::search {
namespace {

using ordered_json = nlohmann::ordered_json;

// Parses one encoded response: exactly one trailing line feed, no other, and
// valid JSON (nlohmann also refuses invalid UTF-8).
ordered_json parseLine(const std::string& line) {
  EXPECT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  // find returns the first line feed, so equality with size-1 shows that the trailing line feed is
  // the only one.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  // ordered_json keeps members in the order they were written, which keysOf relies on; parse
  // throws on malformed input, which fails the calling test.
  return ordered_json::parse(line);
}

// Compares as a vector, so a test catches a wrong order as well as a missing or extra key.
std::vector<std::string> keysOf(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Every written field gets a value other than its default; modifiedAt has fractional digits so
// that the round trip checked later in this file is exact.
entry plainEntry() {
  entry e;
  e.name = "notes.txt";
  e.path = "/data/proj/notes.txt";
  e.size = 1234;
  e.modifiedAt = 1797415649886.8533;
  e.extension = "txt";
  e.depth = 2;  // Orders results; never written.
  return e;
}

TEST(ResponseEncode, WithoutEntriesOrError) {
  // A default response still writes id 0, an empty entries array and truncated false, but no error
  // member.
  const std::string line = encodeResponse({});
  EXPECT_EQ(line, "{\"id\":0,\"entries\":[],\"truncated\":false}\n");
  const ordered_json j = parseLine(line);
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "entries", "truncated"}));
  EXPECT_TRUE(j["entries"].is_array());
}

TEST(ResponseEncode, ErrorComesLastAndIsEscaped) {
  response r;
  r.id = -5;
  r.truncated = true;
  r.error = "not a folder: /tmp/<a&b>\t\"q\"";
  const std::string line = encodeResponse(r);
  EXPECT_EQ(line,
            "{\"id\":-5,\"entries\":[],\"truncated\":true,"
            "\"error\":\"not a folder: /tmp/\\u003ca\\u0026b\\u003e\\t\\\"q\\\"\"}\n");
  const ordered_json j = parseLine(line);
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "entries", "truncated", "error"}));
  // Parsing restores the original text, so the escaping loses nothing.
  EXPECT_EQ(j["error"], r.error);
}

TEST(ResponseEncode, IdsAtTheEndsOfTheRange) {
  // Both int64 extremes must come out as plain integers with the same digits as std::to_string and
  // parse back unchanged.
  for (const int64_t id : {std::numeric_limits<int64_t>::min(), int64_t{-1}, int64_t{42},
                           std::numeric_limits<int64_t>::max()}) {
    SCOPED_TRACE(id);
    response r;
    r.id = id;
    const std::string line = encodeResponse(r);
    EXPECT_EQ(line, "{\"id\":" + std::to_string(id) + ",\"entries\":[],\"truncated\":false}\n");
    EXPECT_EQ(parseLine(line)["id"].get<int64_t>(), id);
  }
}

TEST(ResponseEncode, EntryWithoutMatchesHasSevenMembers) {
  response r;
  r.id = 7;
  r.entries.push_back(plainEntry());
  // The folder leaves size and extension unset; they are still written, as 0 and an empty string,
  // rather than left out.
  entry folder;
  folder.name = "site.app";
  folder.path = "/data/proj/site.app";
  folder.directory = true;
  folder.modifiedAt = 0;
  r.entries.push_back(folder);
  entry dotfile;
  dotfile.name = ".bashrc";
  dotfile.path = ".bashrc";
  dotfile.hidden = true;
  dotfile.size = std::numeric_limits<int64_t>::max();
  // A tiny value is expected in exponent form, "1e-7", not as a long decimal.
  dotfile.modifiedAt = 1e-7;
  r.entries.push_back(dotfile);

  const std::string line = encodeResponse(r);
  EXPECT_EQ(line,
            "{\"id\":7,\"entries\":["
            "{\"name\":\"notes.txt\",\"path\":\"/data/proj/notes.txt\",\"directory\":false,"
            "\"hidden\":false,\"size\":1234,\"modifiedAt\":1797415649886.8533,"
            "\"extension\":\"txt\"},"
            "{\"name\":\"site.app\",\"path\":\"/data/proj/site.app\",\"directory\":true,"
            "\"hidden\":false,\"size\":0,\"modifiedAt\":0,\"extension\":\"\"},"
            "{\"name\":\".bashrc\",\"path\":\".bashrc\",\"directory\":false,"
            "\"hidden\":true,\"size\":9223372036854775807,\"modifiedAt\":1e-7,"
            "\"extension\":\"\"}"
            "],\"truncated\":false}\n");
  const ordered_json j = parseLine(line);
  ASSERT_EQ(j["entries"].size(), 3u);
  for (const ordered_json& e : j["entries"]) {
    EXPECT_EQ(keysOf(e), (std::vector<std::string>{"name", "path", "directory", "hidden", "size",
                                                   "modifiedAt", "extension"}));
  }
  // The printed digits parse back to the identical double.
  EXPECT_EQ(j["entries"][0]["modifiedAt"].get<double>(), 1797415649886.8533);
}

TEST(ResponseEncode, MatchesThenNameRangesAfterExtension) {
  entry e = plainEntry();
  // A match is a line number, its text and a list of [start, end] pairs; its text is escaped like
  // any other string.
  e.matches.push_back({3, "a<b>&c", {{0, 1}, {2, 3}}});
  e.matches.push_back({17, "\xE2\x80\xA8 \xC3\xA9", {}});  // Ranges stay, even when empty.
  // In the output nameRanges follows matches, after all seven scalar members.
  e.nameRanges = {{0, 5}, {6, 9}};
  response r;
  r.id = 1;
  r.entries.push_back(e);

  const std::string line = encodeResponse(r);
  EXPECT_EQ(line,
            "{\"id\":1,\"entries\":["
            "{\"name\":\"notes.txt\",\"path\":\"/data/proj/notes.txt\",\"directory\":false,"
            "\"hidden\":false,\"size\":1234,\"modifiedAt\":1797415649886.8533,"
            "\"extension\":\"txt\","
            "\"matches\":["
            "{\"line\":3,\"text\":\"a\\u003cb\\u003e\\u0026c\",\"ranges\":[[0,1],[2,3]]},"
            "{\"line\":17,\"text\":\"\\u2028 \xC3\xA9\",\"ranges\":[]}"
            "],"
            "\"nameRanges\":[[0,5],[6,9]]}"
            "],\"truncated\":false}\n");
  const ordered_json j = parseLine(line);
  const ordered_json& written = j["entries"][0];
  EXPECT_EQ(keysOf(written),
            (std::vector<std::string>{"name", "path", "directory", "hidden", "size", "modifiedAt",
                                      "extension", "matches", "nameRanges"}));
  for (const ordered_json& m : written["matches"]) {
    EXPECT_EQ(keysOf(m), (std::vector<std::string>{"line", "text", "ranges"}));
  }
  // Parsed texts equal the originals, including the non-ASCII bytes of the second match.
  EXPECT_EQ(written["matches"][0]["text"], "a<b>&c");
  EXPECT_EQ(written["matches"][1]["text"], "\xE2\x80\xA8 \xC3\xA9");
}

// Covers all four combinations: each optional array appears only when non-empty, and when both do,
// matches comes before nameRanges.
TEST(ResponseEncode, EmptyMatchesOrNameRangesAreLeftOut) {
  struct Case {
    bool withMatches, withRanges;
    std::vector<std::string> keys;
  };
  const std::vector<std::string> base = {"name", "path",       "directory", "hidden",
                                         "size", "modifiedAt", "extension"};
  auto plus = [&](std::vector<std::string> more) {
    std::vector<std::string> keys = base;
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  const std::vector<Case> cases = {
      {false, false, base},
      {true, false, plus({"matches"})},
      {false, true, plus({"nameRanges"})},
      {true, true, plus({"matches", "nameRanges"})},
  };
  for (const Case& c : cases) {
    // The trace shows the two flags as digits, for example "10" for matches without name ranges.
    SCOPED_TRACE(testing::Message() << c.withMatches << c.withRanges);
    entry e = plainEntry();
    if (c.withMatches) e.matches.push_back({1, "x", {{0, 1}}});
    if (c.withRanges) e.nameRanges.push_back({0, 1});
    response r;
    r.entries.push_back(e);
    EXPECT_EQ(keysOf(parseLine(encodeResponse(r))["entries"][0]), c.keys);
  }
}

TEST(ResponseEncode, NamesAndPathsFromTheFileSystem) {
  entry e;
  // The \xFF byte is not valid UTF-8; the expected output replaces it with the sequence
  // \xEF\xBF\xBD, so the line stays parseable.
  e.name = "bad\xFFname<&>.txt";
  e.path = "/r/a&b/bad\xFFname<&>.txt";
  e.extension = "txt";
  response r;
  r.entries.push_back(e);
  const std::string line = encodeResponse(r);
  EXPECT_NE(line.find("\"name\":\"bad\xEF\xBF\xBDname\\u003c\\u0026\\u003e.txt\""),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("\"path\":\"/r/a\\u0026b/bad\xEF\xBF\xBDname\\u003c\\u0026\\u003e.txt\""),
            std::string::npos)
      << line;
  // No raw angle bracket or ampersand survives anywhere in the line, the path included.
  EXPECT_EQ(line.find('<'), std::string::npos);
  EXPECT_EQ(line.find('>'), std::string::npos);
  EXPECT_EQ(line.find('&'), std::string::npos);
  const ordered_json j = parseLine(line);
  // The name reads back with the replacement bytes, not the original byte.
  EXPECT_EQ(j["entries"][0]["name"], "bad\xEF\xBF\xBDname<&>.txt");
}

}  // namespace
}  // namespace tarnwick::search
