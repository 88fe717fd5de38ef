// Folder listing, as the searches' walks see it.
//
// A walk lists the root and every folder below it that the search's visit
// function lets it enter: a fixed pool of kWalkWorkers walkers takes folders
// from each search's first-in-first-out queue (see scheduler.h). Each folder
// is read whole and closed before its entries are visited, so the walkers
// hold at most kWalkWorkers folders open. Symbolic links are never entered.
// Folders that cannot be opened or read, wholly or partly, yield the entries
// read so far; nothing is reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

inline constexpr int kWalkWorkers = 16;

// Reads the entries of the folder at path, in listing order, into entries
// (which it clears). A folder that cannot be opened yields none; a failure
// part-way keeps what was read. The folder is closed on return, and opening
// it never waits: a path that is no folder by now is not opened.
void listFolder(const std::string& path, std::vector<listedEntry>& entries);

}  // namespace tarnwick::search
