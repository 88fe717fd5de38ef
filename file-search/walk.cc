/*
 * Lists one folder's entries for the walkers: listFolder opens the path as a folder, reads every
 * entry except "." and "..", and closes it before returning. Each entry's type comes from the
 * listing when the file system gives one, otherwise from the entry's own status, looked up without
 * following links.
 */
#include "file-search/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::search {

namespace {

EntryType typeOfMode(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return EntryType::regular;
    case S_IFDIR:
      return EntryType::directory;
    case S_IFLNK:
      return EntryType::symlink;
    case S_IFBLK:
      return EntryType::blockDevice;
    case S_IFCHR:
      return EntryType::charDevice;
    case S_IFIFO:
      return EntryType::namedPipe;
    case S_IFSOCK:
      return EntryType::socket;
    default:
      return EntryType::unknown;
  }
}

EntryType typeOf(DIR* dir, const dirent& d) {
  switch (d.d_type) {
    case DT_REG:
      return EntryType::regular;
    case DT_DIR:
      return EntryType::directory;
    case DT_LNK:
      return EntryType::symlink;
    case DT_BLK:
      return EntryType::blockDevice;
    case DT_CHR:
      return EntryType::charDevice;
    case DT_FIFO:
      return EntryType::namedPipe;
    case DT_SOCK:
      return EntryType::socket;
    default:
      break;
  }
  // The file system did not say; ask for the entry's own status.
  struct stat st;
  // The lookup is relative to the open folder's descriptor; an entry gone by now yields unknown.
  if (fstatat(dirfd(dir), d.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::unknown;
  return typeOfMode(st.st_mode);
}

}  // namespace

void listFolder(const std::string& path, std::vector<listedEntry>& entries) {
  entries.clear();
  // O_DIRECTORY fails on any path that is no folder, and O_NONBLOCK keeps the open from waiting.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  // On success the DIR owns fd and closedir closes it; only here must fd be closed by hand.
  if (dir == nullptr) {
    close(fd);
    return;
  }
  // readdir returns null at the end and on an error alike, so a failed read keeps the entries
  // gathered so far.
  while (const dirent* d = readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), typeOf(dir, *d)});
  }
  closedir(dir);
}

}  // namespace tarnwick::search
