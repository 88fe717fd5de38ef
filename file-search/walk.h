// The folder walker shared by the searches.
//
// walk lists the root and every folder below it that the visit function lets
// it enter, with a fixed pool of 16 workers that take folders from one
// first-in-first-out queue. Each folder is read whole and closed before its
// entries are visited, so a walk holds at most 16 folders open. Symbolic
// links are never entered. Folders that cannot be opened or read, wholly or
// partly, yield the entries read so far; nothing is reported.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "file-search/context.h"

namespace tarnwick::search {

// The kind of a listed entry itself; a symbolic link is not followed.
enum class EntryType : uint8_t {
  regular,
  directory,
  symlink,
  blockDevice,
  charDevice,
  namedPipe,
  socket,
  unknown,
};

// One entry of a folder listing.
struct listedEntry {
  std::string name;
  EntryType type = EntryType::unknown;

  bool isFolder() const { return type == EntryType::directory; }
};

// One queued folder.
struct walkDir {
  std::string path;  // The root as given, or a cleaned join below it.
  int depth = 0;     // 0 for the root.
};

// Called once for every entry of every listed folder, with that folder's path
// and depth, from up to 16 workers at once, possibly after walk has returned.
// The result counts only for folders: true enters it. It may block; the
// calling worker then holds no lock of the walk.
using visitFunc = std::function<bool(const std::string& folder, int depth, const listedEntry&)>;

inline constexpr int kWalkWorkers = 16;

// Walks root until every folder it may enter has been listed and visited
// (returns true) or the context has ended (returns false at once; busy
// workers finish their folder, and visit it, afterwards).
bool walk(const std::shared_ptr<Context>& context, const std::string& root, visitFunc visit);

}  // namespace tarnwick::search
