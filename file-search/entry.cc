/*
 * Builds the result records of a search from a folder listing and orders result lists.
 * entryWithout fills in what the folder and name give. takeStatus then overwrites the kind and
 * adds the size and modification time from a stat result. The two entryOf forms differ in whether
 * they read that status themselves or take the caller's.
 */
#include "file-search/entry.h"

#include <sys/stat.h>

#include <algorithm>

#include "file-search/fold.h"
#include "file-search/path.h"

namespace tarnwick::search {

namespace {

int64_t modifiedNanos(const struct stat& st) {
#ifdef __APPLE__
  const struct timespec& t = st.st_mtimespec;
#else
  const struct timespec& t = st.st_mtim;
#endif
  // Wraps like two's complement far outside the years 1678 to 2262.
  return static_cast<int64_t>(static_cast<uint64_t>(t.tv_sec) * 1000000000u +
                              static_cast<uint64_t>(t.tv_nsec));
}

}  // namespace

namespace {

entry entryWithout(std::string_view folder, std::string_view name, bool isFolder, int depth) {
  entry e;
  e.name = name;
  e.path = joinPath(folder, name);
  e.directory = isFolder;
  e.hidden = !name.empty() && name.front() == '.';
  e.depth = depth;
  return e;
}

void takeStatus(entry& e, const struct stat& st) {
  // The status replaces the caller's isFolder, so that guess survives only when stat fails.
  e.directory = S_ISDIR(st.st_mode);
  if (!e.directory) e.size = st.st_size;
  // Nanoseconds become milliseconds: tv_sec 2 and tv_nsec 500000000 give 2500000000 ns, stored as
  // 2500.0.
  e.modifiedAt = static_cast<double>(modifiedNanos(st)) / 1e6;
}

}  // namespace

entry entryOf(std::string_view folder, std::string_view name, bool isFolder, int depth) {
  entry e = entryWithout(folder, name, isFolder, depth);
  struct stat st;
  if (stat(e.path.c_str(), &st) == 0) takeStatus(e, st);
  if (!e.directory) e.extension = extension(name);
  return e;
}

entry entryOf(std::string path, size_t nameLength, int depth, const struct stat& status) {
  entry e;
  // The name is copied out of path's tail before path is moved from, which would leave nothing to
  // take it from.
  e.name = std::string_view(path).substr(path.size() - nameLength);
  e.path = std::move(path);
  e.hidden = !e.name.empty() && e.name.front() == '.';
  e.depth = depth;
  takeStatus(e, status);
  if (!e.directory) e.extension = extension(e.name);
  return e;
}

std::string extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A dot at 0 is a hidden file's leading dot, so ".bashrc" has no extension, while "a.TXT" gives
  // "txt" and "a." gives an empty one.
  if (dot == std::string_view::npos || dot == 0) return {};
  return lowerCase(name.substr(dot + 1));
}

int compareByDepth(const entry& a, const entry& b) {
  // Shallower entries come first; among equal depths the path comparison breaks the tie.
  if (a.depth != b.depth) return a.depth < b.depth ? -1 : 1;
  return a.path.compare(b.path);
}

void sortByDepth(std::vector<entry>& entries) {
  std::sort(entries.begin(), entries.end(),
            [](const entry& a, const entry& b) { return compareByDepth(a, b) < 0; });
}

}  // namespace tarnwick::search
