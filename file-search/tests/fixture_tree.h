// Folder trees for tests: a fresh folder under /tmp that the test fills with
// files, folders and symbolic links, removed with everything in it when the
// object goes away.
//
// Names are bytes: a relative path may hold bytes that are not UTF-8 and
// names in any Unicode normalisation form, and they are created exactly as
// given. Failures to create anything throw std::system_error.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::search::testing {

// A name with the byte 0xFF, which is never part of UTF-8.
inline constexpr std::string_view kInvalidUtf8Byte = "\xFF";
// "é" precomposed (NFC) and as "e" with a combining acute accent (NFD).
inline constexpr std::string_view kEAcuteNfc = "\xC3\xA9";
inline constexpr std::string_view kEAcuteNfd = "e\xCC\x81";
// What the service writes for a byte that is not UTF-8: U+FFFD.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

class FixtureTree {
 public:
  // The folder is /tmp/tarnwick-e2e-XXXXXX, or with the prefix given:
  // /tmp/PREFIX-XXXXXX.
  FixtureTree();
  explicit FixtureTree(std::string_view prefix);
  ~FixtureTree();

  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  // The tree's own folder: an absolute path without a trailing slash.
  const std::string& root() const { return root_; }

  // root() joined with a relative path ("" gives root()).
  std::string path(std::string_view relative) const;

  // Each of these creates the missing folders above relative first.
  void file(std::string_view relative, std::string_view content = "");
  void folder(std::string_view relative);
  // A symbolic link at relative that holds target unchanged (a relative
  // target is resolved from the link's folder).
  void symlink(std::string_view relative, std::string_view target);

 private:
  void makeParents(const std::string& absolute);
  void makeFolder(const std::string& absolute);

  std::string root_;
};

// Adds a tree whose full walk takes many folder listings one after another:
// a chain of chainDepth nested folders under "chain" (each level can only be
// listed once the one above it has been), ending in deepFile, beside 2400
// folders of three small files under "wide", and shallowFile. The two named
// files hold markerContent, the others fillerContent.
void addSlowWalk(FixtureTree& tree, int chainDepth, const std::string& deepFile,
                 const std::string& shallowFile, std::string_view markerContent,
                 std::string_view fillerContent);

}  // namespace tarnwick::search::testing
