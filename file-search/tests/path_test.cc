/*
 * Checks two path helpers against tables. cleanPath normalizes slash-separated paths as text: it
 * merges repeated slashes, drops "." names and trailing slashes, and cancels ".." against the name
 * before it. It keeps leading ".." in a relative path and drops it right after the root. joinPath
 * cleans the folder and appends the name as listed.
 */
#include "file-search/path.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace tarnwick::search {
namespace {

TEST(PathClean, Table) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", "."},
      {"/", "/"},
      {".", "."},
      {"..", ".."},
      {"a", "a"},
      {"/a/b", "/a/b"},
      // Repeated and trailing slashes.
      {"a//b", "a/b"},
      {"//a///b//", "/a/b"},
      {"a/", "a"},
      {"/a/b///", "/a/b"},
      {"./", "."},
      // "." elements.
      {"./a", "a"},
      {"a/./b", "a/b"},
      {"a/.", "a"},
      {"/./a/.", "/a"},
      {"././.", "."},
      // ".." elements.
      {"a/../b", "b"},
      {"a/..", "."},
      {"/a/..", "/"},
      {"/a/b/../c", "/a/c"},
      {"a/b/../../..", ".."},
      {"a/b/c/../../d", "a/d"},
      {"../a", "../a"},
      {"../../a/..", "../.."},
      {"../a/../..", "../.."},
      {"a/../../b", "../b"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/../../a/../b", "/b"},
      // Names that only look like "." or "..".
      {"a/.../b", "a/.../b"},
      {"a/..b/.c", "a/..b/.c"},
      {"../a..", "../a.."},
  };
  for (const auto& [path, clean] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(cleanPath(path), clean);
    // Cleaning a clean path must change nothing, so every expected value is itself checked as
    // input.
    EXPECT_EQ(cleanPath(clean), clean);  // Cleaning is idempotent.
  }
}

TEST(PathJoin, Table) {
  struct Case {
    std::string_view folder, name, joined;
  };
  // The folder is cleaned first: "/data/x/../proj" becomes "/data/proj" before "/notes.txt" is
  // added. A folder that cleans to "." or is empty gives the bare name, while "/.." cleans to "/"
  // and gives "/etc". The name's own dots, blanks and bytes stay as they are.
  const std::vector<Case> cases = {
      {"/data/proj", "notes.txt", "/data/proj/notes.txt"},
      {"/data/proj/", "notes.txt", "/data/proj/notes.txt"},
      {"/data//proj///", "notes.txt", "/data/proj/notes.txt"},
      {"/data/./proj/.", "notes.txt", "/data/proj/notes.txt"},
      {"/data/x/../proj", "notes.txt", "/data/proj/notes.txt"},
      {"/", "etc", "/etc"},
      {"/..", "etc", "/etc"},
      // An empty folder gives the name alone.
      {"", "notes.txt", "notes.txt"},
      {"", ".bashrc", ".bashrc"},
      // A relative root gives relative paths.
      {"proj", "notes.txt", "proj/notes.txt"},
      {"proj/", "notes.txt", "proj/notes.txt"},
      {"./proj", "a", "proj/a"},
      {".", "a", "a"},
      {"..", "a", "../a"},
      {"../../up", "a", "../../up/a"},
      {"x/..", "a", "a"},
      // Names are taken as they are listed.
      {"/r", ".hidden", "/r/.hidden"},
      {"/r", "...", "/r/..."},
      {"/r", "a b", "/r/a b"},
      {"/r", "caf\xC3\xA9", "/r/caf\xC3\xA9"},
      {"/r", "bad\xFF", "/r/bad\xFF"},
  };
  for (const Case& c : cases) {
    // Quotes folder and name so blanks and empty strings show in a failure.
    SCOPED_TRACE(testing::Message() << '"' << c.folder << "\" + \"" << c.name << '"');
    EXPECT_EQ(joinPath(c.folder, c.name), c.joined);
  }
}

}  // namespace
}  // namespace tarnwick::search
