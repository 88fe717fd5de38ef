// The records a search reports, how they are built from a folder listing and
// how a result list is ordered.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace tarnwick::search {

// One range as [start, end), counted in UTF-16 code units of its text.
using utf16Range = std::array<int64_t, 2>;

// One matched line of a file.
struct textMatch {
  int64_t line = 0;  // Counted from 1.
  std::string text;  // The snippet.
  std::vector<utf16Range> ranges;
};

// One file or folder in a response.
struct entry {
  std::string name;  // As listed, not normalised.
  std::string path;  // Folder path and name joined and cleaned.
  bool directory = false;
  bool hidden = false;
  int64_t size = 0;       // 0 for folders.
  double modifiedAt = 0;  // Milliseconds since the Unix epoch.
  std::string extension;  // Empty for folders.
  std::vector<textMatch> matches;
  std::vector<utf16Range> nameRanges;  // In the NFC form of name.
  int depth = 0;                       // Depth of the listing folder below the root; not written.
};

// The entry for name in folder. isFolder is the caller's view of the entry's
// kind, kept when the entry's status (read following symbolic links) cannot be
// read; size, modifiedAt and extension come from that status.
entry entryOf(std::string_view folder, std::string_view name, bool isFolder, int depth);

// The entry of a file whose status (following symbolic links) the caller has
// just read, used instead of reading it again. path is as joinPath made it;
// its last nameLength bytes are the file's name.
entry entryOf(std::string path, size_t nameLength, int depth, const struct stat& status);

// The lower-cased text after the last "." of name; empty when there is none
// or when it is name's first byte.
std::string extension(std::string_view name);

// Negative, zero or positive as a orders before, with or after b: by depth,
// then by path as unsigned bytes.
int compareByDepth(const entry& a, const entry& b);

// Orders entries by compareByDepth.
void sortByDepth(std::vector<entry>& entries);

}  // namespace tarnwick::search
