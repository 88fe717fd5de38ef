// The floor of a full content search: list the tree and read every file the
// search would read into memory, with 8 threads and nothing else. Prints the
// number of folders, files and bytes.
//
//   floor ROOT
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file-search/entry.h"
#include "file-search/grep.h"
#include "file-search/grep_file.h"

namespace {

using namespace tarnwick::search;

// Shared work queue: folders waiting to be listed, and busy, the number of workers still listing
// one. The counters are atomic so they can be updated without the lock.
struct Tree {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> folders;
  int busy = 0;
  std::atomic<uint64_t> folderCount{0}, fileCount{0}, byteCount{0};
};

// Only files larger than zero and no larger than kMaxFileBytes are counted. The buffer is kept per
// thread and only ever grows, so a file that fits reuses it.
void readFile(const std::string& path, std::vector<char>& buffer, Tree& tree) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size <= kMaxFileBytes) {
    if (buffer.size() < static_cast<size_t>(st.st_size)) buffer.resize(st.st_size);
    ssize_t n;
    size_t total = 0;
    while ((n = read(fd, buffer.data() + total, st.st_size - total)) > 0) total += n;
    tree.fileCount++;
    tree.byteCount += total;
  }
  close(fd);
}

void worker(Tree& tree) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    std::string folder;
    {
      std::unique_lock lock(tree.mu);
      // With the queue empty and busy at zero, no worker can add folders any more, so this is the
      // only point where workers exit.
      tree.cv.wait(lock, [&] { return !tree.folders.empty() || tree.busy == 0; });
      if (tree.folders.empty()) return;
      folder = std::move(tree.folders.front());
      tree.folders.pop_front();
      // Raised before the lock is dropped, so other waiters cannot see an empty queue with busy at
      // zero and exit while this folder may still yield subfolders.
      ++tree.busy;
    }
    tree.folderCount++;
    std::vector<std::string> subfolders;
    if (DIR* dir = opendir(folder.c_str())) {
      while (const dirent* d = readdir(dir)) {
        const std::string_view name = d->d_name;
        // Also skips "." and ".." along with every other dot name.
        if (name.empty() || name.front() == '.') continue;
        const std::string path = folder + "/" + std::string(name);
        // Only d_type is checked: entries reported as DT_UNKNOWN, and symbolic links, are neither
        // descended into nor read.
        if (d->d_type == DT_DIR) {
          if (!isSkipDir(name) && !isPackageDir(name)) subfolders.push_back(path);
        } else if (d->d_type == DT_REG) {
          const std::string ext = extension(name);
          if (ext.empty() || isTextExtension(ext)) readFile(path, buffer, tree);
        }
      }
      closedir(dir);
    }
    // Subfolders are queued and busy lowered in one locked step, and notify_all wakes every
    // waiter, either to take the new folders or to see that the work is done.
    std::lock_guard lock(tree.mu);
    for (std::string& sub : subfolders) tree.folders.push_back(std::move(sub));
    --tree.busy;
    tree.cv.notify_all();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor ROOT\n");
    return 2;
  }
  Tree tree;
  // The root is queued before any thread starts, so the first waiter finds work rather than busy
  // at zero.
  tree.folders.push_back(argv[1]);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { worker(tree); });
  for (std::thread& t : threads) t.join();
  std::printf("%llu folders, %llu files, %llu bytes\n",
              static_cast<unsigned long long>(tree.folderCount.load()),
              static_cast<unsigned long long>(tree.fileCount.load()),
              static_cast<unsigned long long>(tree.byteCount.load()));
}
