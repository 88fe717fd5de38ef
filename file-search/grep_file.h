// Reading one file of a content search and showing its matched lines.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "file-search/cregex/regex.h"
#include "file-search/entry.h"

namespace tarnwick::search {

inline constexpr int64_t kMaxFileBytes = 4194304;  // Larger files are not read.
inline constexpr size_t kBinaryProbeBytes = 8192;  // A zero byte here: binary.
inline constexpr size_t kSnippetBytes = 240;       // The most of a line shown.
inline constexpr size_t kSnippetLeadBytes = 60;    // Shown before a cut line's match.
// The most lines of one file reported, whatever perFile asks: bounds the
// matches asked for (8 a line) and the room reserved for them.
inline constexpr int64_t kMaxLinesPerFile = 10000;

// A worker's read buffer: room for the largest file read so far, never
// shrinks. Its bytes are left uninitialised (a file is read over them), and
// growing at least doubles the room, so a worker allocates a few times only.
class readBuffer {
 public:
  readBuffer() = default;
  explicit readBuffer(size_t room) { reserve(room); }

  char* data() { return bytes_.get(); }
  size_t capacity() const { return room_; }
  // Makes room for at least n bytes; the old contents are not kept.
  void reserve(size_t n) {
    if (n <= room_) return;
    room_ = std::max(n, 2 * room_);
    bytes_.reset(new char[room_]);
  }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t room_ = 0;
};

// The matched lines of the file at path, at most perFile of them (perFile >=
// 1). None when the file cannot be read, is empty or over kMaxFileBytes, has a
// zero byte in its first kBinaryProbeBytes, or holds no match. A file that
// changes while it is read is searched as far as it was read. When there are
// lines and status is given, it receives the status of the open file.
std::vector<textMatch> grepFile(const char* path, const cregex::Regex& pattern, int64_t perFile,
                                readBuffer& buffer, struct stat* status = nullptr);

// The matched lines of data, one per line in order, for the flat list of
// match offsets (start, end, ...); at most mostLines of them.
std::vector<textMatch> linesOf(std::string_view data, const std::vector<int64_t>& offsets,
                               int64_t mostLines);

// One line shown: line is without its line feed; ranges are byte offsets
// into it, in order.
textMatch snippet(std::string_view line, const std::vector<std::array<size_t, 2>>& ranges,
                  int64_t lineNumber);

}  // namespace tarnwick::search
