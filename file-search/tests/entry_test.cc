/*
 * Tests three groups of entry helpers: extension() over a table of names, entryOf() against real
 * files, folders and symbolic links, and compareByDepth() and sortByDepth() on entries built in
 * memory. The EntryOf fixture gives each test a fresh FixtureTree and pins two modification times,
 * so that modifiedAt can be checked exactly in milliseconds. The ordering tests build entries with
 * at(), which sets only the path and depth the order looks at.
 */
#include "file-search/entry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "file-search/tests/fixture_tree.h"

namespace tarnwick::search {
namespace {

namespace fs = std::filesystem;

using testing::FixtureTree;

// Writes through a temporary stream, which is flushed and closed at the end of the statement.
void writeFile(const std::string& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Sets the modification time of path (not following a symbolic link).
void setModified(const std::string& path, time_t seconds, long nanoseconds) {
  // UTIME_OMIT in the first slot leaves the access time alone; the second slot is the modification
  // time.
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
  // A fatal assertion here returns only from this helper, so the calling test carries on.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
      << path << ": " << std::strerror(errno);
}

// The extension is the text after the last dot, lower-cased: "Archive.TAR.GZ" gives "gz", and
// ".config.json" gives "json". A name whose only dot leads it, or that ends in a dot, has none.
TEST(EntryExtension, Table) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"notes.txt", "txt"},
      {"Archive.TAR.GZ", "gz"},
      {".bashrc", ""},
      {".config.json", "json"},
      {"notes.", ""},
      {"Makefile", ""},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"a..b", "b"},
      {"x.Md", "md"},
      {"\xC3\x84RCHIV.\xC3\x96L", "\xC3\xB6l"},
      {"photo.J\xCC\x81PG", "j\xCC\x81pg"},  // Lower-cased, not normalised.
      {"tar.gz.bak.", ""},
  };
  for (const auto& [name, ext] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(extension(name), ext);
  }
}

// Each test gets its own tree, which is removed when the fixture is destroyed.
class EntryOf : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.root();
    writeFile(root_ + "/notes.txt", "hello world");
    // 1700000000 s plus 123456789 ns is read back as 1700000000123.456789 ms.
    setModified(root_ + "/notes.txt", 1700000000, 123456789);
    writeFile(root_ + "/Archive.TAR.GZ", "");
    writeFile(root_ + "/.bashrc", "alias ll='ls -l'\n");
    writeFile(root_ + "/.config.json", "{}");
    fs::create_directory(root_ + "/site.app");
    setModified(root_ + "/site.app", 1600000000, 500000000);
    // The absolute target does not exist, so logo.svg dangles.
    fs::create_symlink(root_ + "/missing.svg", root_ + "/logo.svg");
    fs::create_directory_symlink(root_ + "/site.app", root_ + "/docs.link");
    // The relative target is resolved from the link's own folder, root_.
    fs::create_symlink("notes.txt", root_ + "/notes.link");
  }

  FixtureTree dir_{"tarnwick-entry"};
  std::string root_;
};

TEST_F(EntryOf, RegularFile) {
  // The depth is passed through unchanged.
  const entry e = entryOf(root_, "notes.txt", false, 3);
  EXPECT_EQ(e.name, "notes.txt");
  EXPECT_EQ(e.path, root_ + "/notes.txt");
  EXPECT_FALSE(e.directory);
  EXPECT_FALSE(e.hidden);
  // 11 is the byte count of "hello world".
  EXPECT_EQ(e.size, 11);
  // 1700000000.123456789 s in milliseconds, with the fraction kept.
  EXPECT_NEAR(e.modifiedAt, 1700000000123.456789, 0.001);
  EXPECT_EQ(e.extension, "txt");
  EXPECT_TRUE(e.matches.empty());
  EXPECT_TRUE(e.nameRanges.empty());
  EXPECT_EQ(e.depth, 3);
}

TEST_F(EntryOf, ModifiedBeforeTheEpoch) {
  const std::string path = root_ + "/old";
  writeFile(path, "x");
  // -2 s plus 0.5 s is -1.5 s, so the expected value is -1500 ms, not -2500.
  setModified(path, -2, 500000000);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Some file systems round or clamp negative times, and then the test is skipped.
  if (st.st_mtim.tv_sec != -2 || st.st_mtim.tv_nsec != 500000000) {
    GTEST_SKIP() << "the file system does not keep times before 1970";
  }
  EXPECT_EQ(entryOf(root_, "old", false, 0).modifiedAt, -1500.0);
}

TEST_F(EntryOf, HiddenNamesAndExtensions) {
  struct Case {
    std::string_view name;
    bool hidden;
    std::string_view extension;
  };
  const std::vector<Case> cases = {
      {".bashrc", true, ""},
      {".config.json", true, "json"},
      {"Archive.TAR.GZ", false, "gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const entry e = entryOf(root_, c.name, false, 0);
    EXPECT_EQ(e.hidden, c.hidden);
    EXPECT_EQ(e.extension, c.extension);
    EXPECT_FALSE(e.directory);
  }
}

// A successful stat decides the kind, so the caller's flag is overridden.
TEST_F(EntryOf, FolderHasNoSizeAndNoExtension) {
  // Given as a folder, or as a file by a caller that did not know better.
  for (const bool isFolder : {true, false}) {
    SCOPED_TRACE(isFolder);
    const entry e = entryOf(root_, "site.app", isFolder, 1);
    EXPECT_TRUE(e.directory);
    EXPECT_EQ(e.size, 0);
    EXPECT_EQ(e.extension, "");
    EXPECT_NEAR(e.modifiedAt, 1600000000500.0, 0.001);
  }
}

// Stat fails through the dangling link, so size and time stay 0. The extension still comes from
// the name.
TEST_F(EntryOf, BrokenSymbolicLink) {
  const entry e = entryOf(root_, "logo.svg", false, 0);
  EXPECT_EQ(e.name, "logo.svg");
  EXPECT_EQ(e.path, root_ + "/logo.svg");
  EXPECT_FALSE(e.directory);
  EXPECT_EQ(e.size, 0);
  EXPECT_EQ(e.modifiedAt, 0);
  EXPECT_EQ(e.extension, "svg");
}

// Links are followed for kind, size and time. The extension comes from the link's own name, so
// notes.link gives "link".
TEST_F(EntryOf, SymbolicLinksAreFollowed) {
  const entry folder = entryOf(root_, "docs.link", false, 0);
  EXPECT_TRUE(folder.directory);
  EXPECT_EQ(folder.size, 0);
  EXPECT_EQ(folder.extension, "");
  EXPECT_NEAR(folder.modifiedAt, 1600000000500.0, 0.001);

  const entry file = entryOf(root_, "notes.link", false, 0);
  EXPECT_FALSE(file.directory);
  EXPECT_EQ(file.size, 11);
  EXPECT_NEAR(file.modifiedAt, 1700000000123.456789, 0.001);
  EXPECT_EQ(file.extension, "link");
}

// With nothing to stat, the caller's flag is kept. A folder gets no extension, even one named
// "gone.dir".
TEST_F(EntryOf, MissingEntryKeepsTheCallersKind) {
  const entry folder = entryOf(root_, "gone.dir", true, 2);
  EXPECT_TRUE(folder.directory);
  EXPECT_EQ(folder.extension, "");
  EXPECT_EQ(folder.size, 0);
  EXPECT_EQ(folder.modifiedAt, 0);

  const entry file = entryOf(root_, "gone.TXT", false, 2);
  EXPECT_FALSE(file.directory);
  EXPECT_EQ(file.extension, "txt");
  EXPECT_EQ(file.size, 0);
  EXPECT_EQ(file.modifiedAt, 0);
}

// Trailing slashes, "//./" and "site.app/.." all reduce to root_ + "/notes.txt".
TEST_F(EntryOf, PathIsCleaned) {
  const std::vector<std::string> folders = {root_ + "/", root_ + "//./", root_ + "/site.app/.."};
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    const entry e = entryOf(folder, "notes.txt", false, 0);
    EXPECT_EQ(e.path, root_ + "/notes.txt");
    EXPECT_EQ(e.size, 11);
  }
}

TEST_F(EntryOf, RelativeFolderGivesRelativePath) {
  const fs::path before = fs::current_path();
  // The working folder is process-wide. It is set back right after the three calls, before the
  // fixture removes the tree.
  fs::current_path(root_);
  const entry inDot = entryOf(".", "notes.txt", false, 0);
  const entry inEmpty = entryOf("", "notes.txt", false, 0);
  // "x" does not exist; only the joined path is checked.
  const entry inSub = entryOf("./site.app/", "x", false, 1);
  fs::current_path(before);

  EXPECT_EQ(inDot.path, "notes.txt");
  EXPECT_EQ(inDot.size, 11);
  EXPECT_EQ(inEmpty.path, "notes.txt");
  EXPECT_EQ(inEmpty.size, 11);
  EXPECT_EQ(inSub.path, "site.app/x");
}

// The other fields keep their defaults, which the order does not look at.
entry at(std::string path, int depth) {
  entry e;
  e.path = std::move(path);
  e.depth = depth;
  return e;
}

// Depth is compared first, then the paths as unsigned bytes. So "B" (0x42) comes before "a"
// (0x61), and space (0x20) before "-" (0x2D) before "/" (0x2F). A prefix comes before any longer
// path, and bytes of 0x80 and above come after ASCII.
TEST(EntryOrder, CompareByDepthThenUnsignedBytes) {
  struct Case {
    entry first, second;  // first orders strictly before second.
  };
  const std::vector<Case> cases = {
      {at("/r/b", 0), at("/r/a/x", 1)},
      {at("/r/z", 0), at("/r/a", 1)},
      {at("/r/B", 0), at("/r/a", 0)},
      {at("/r/a b", 0), at("/r/a-b", 0)},
      {at("/r/a-b", 0), at("/r/a/b", 0)},
      {at("/r/a", 0), at("/r/a b", 0)},  // A prefix first.
      {at("", 0), at("a", 0)},
      {at("/r/z", 0), at("/r/\xC3\xA9", 0)},  // Bytes of 0x80 and above after ASCII.
      {at("/r/\x7F", 0), at("/r/\x80", 0)},
      {at("/r/\xC3\xA9", 0), at("/r/\xFF", 0)},
      {at("/r/\xFF", 4), at("/r/a", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first.path << " before " << c.second.path);
    // Both directions are checked, and an entry must compare equal to itself.
    EXPECT_LT(compareByDepth(c.first, c.second), 0);
    EXPECT_GT(compareByDepth(c.second, c.first), 0);
    EXPECT_EQ(compareByDepth(c.first, c.first), 0);
  }
}

// The expected list is already sorted. "10:/r/0" after depth 2 shows that depths compare as
// numbers, not as text.
TEST(EntryOrder, SortByDepth) {
  const std::vector<std::string> expected = {
      "0:/r/B",   "0:/r/a",   "0:/r/a b",  "0:/r/a-b",    "0:/r/b",        "0:/r/\xC3\xA9",
      "1:/r/a/Z", "1:/r/a/x", "1:/r/a/x1", "1:/r/b/\xFF", "2:/r/a/x/deep", "10:/r/0",
  };
  std::vector<entry> entries;
  for (const std::string& item : expected) {
    // Each item is split at its first colon, since a path may hold none.
    const size_t colon = item.find(':');
    entries.push_back(at(item.substr(colon + 1), std::stoi(item.substr(0, colon))));
  }
  // The fixed seed makes the 20 shuffles the same on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(entries.begin(), entries.end(), random);
    sortByDepth(entries);
    std::vector<std::string> got;
    for (const entry& e : entries) got.push_back(std::to_string(e.depth) + ":" + e.path);
    ASSERT_EQ(got, expected);
  }
}

}  // namespace
}  // namespace tarnwick::search
