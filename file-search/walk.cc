#include "file-search/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "file-search/path.h"
#include "file-search/task.h"

namespace tarnwick::search {

namespace {

// What one walk shares with its workers; it lives until the last of them
// lets go.
struct walkState {
  walkState(std::stop_token token, visitFunc visit)
      : token(std::move(token)), visit(std::move(visit)) {}

  const std::stop_token token;  // The walk's context has ended.
  const visitFunc visit;

  std::mutex mu;
  std::condition_variable idle;  // Workers wait here for a folder.
  std::condition_variable done;  // walk waits here for the end.
  std::deque<walkDir> queue;     // Guarded by mu.
  int64_t pending = 1;           // Folders queued or being listed; guarded by mu.
};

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
  if (fstatat(dirfd(dir), d.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::unknown;
  return typeOfMode(st.st_mode);
}

// Reads the entries of the folder at path, in listing order, into entries.
// A folder that cannot be opened yields none; a failure part-way keeps what
// was read. The folder is closed on return.
void listFolder(const std::string& path, std::vector<listedEntry>& entries) {
  entries.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  while (const dirent* d = readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), typeOf(dir, *d)});
  }
  closedir(dir);
}

void wakeWalkers(walkState& state) {
  std::lock_guard lock(state.mu);
  state.idle.notify_all();
  state.done.notify_all();
}

void walkWorker(const std::shared_ptr<walkState>& state) {
  std::vector<listedEntry> entries;
  std::vector<walkDir> subfolders;
  for (;;) {
    walkDir folder;
    {
      std::unique_lock lock(state->mu);
      state->idle.wait(lock, [&] {
        return !state->queue.empty() || state->pending == 0 || state->token.stop_requested();
      });
      if (state->pending == 0 || state->token.stop_requested()) return;
      folder = std::move(state->queue.front());
      state->queue.pop_front();
    }

    listFolder(folder.path, entries);
    subfolders.clear();
    for (const listedEntry& e : entries) {
      if (state->visit(folder.path, folder.depth, e) && e.isFolder()) {
        subfolders.push_back({joinPath(folder.path, e.name), folder.depth + 1});
      }
    }

    std::lock_guard lock(state->mu);
    for (walkDir& sub : subfolders) state->queue.push_back(std::move(sub));
    state->pending += static_cast<int64_t>(subfolders.size()) - 1;
    if (state->pending == 0) {
      state->idle.notify_all();
      state->done.notify_all();
    } else {
      // One waiting worker for each new folder: waking the others would
      // only send them back to sleep.
      for (size_t i = 0; i < subfolders.size(); ++i) state->idle.notify_one();
    }
  }
}

}  // namespace

bool walk(const std::shared_ptr<Context>& context, const std::string& root, visitFunc visit) {
  auto state = std::make_shared<walkState>(context->token(), std::move(visit));
  state->queue.push_back({root, 0});
  const Context::Registration wakeUp = context->onEnd([state] { wakeWalkers(*state); });

  int started = 0;
  for (int i = 0; i < kWalkWorkers; ++i) {
    if (startTask([state] { walkWorker(state); })) ++started;
  }
  // Out of threads: walk on this one rather than not at all.
  if (started == 0) walkWorker(state);

  std::unique_lock lock(state->mu);
  state->done.wait(lock, [&] { return state->pending == 0 || context->ended(); });
  return state->pending == 0;
}

}  // namespace tarnwick::search
