/*
 * Gives each test a private folder made by mkdtemp under /tmp, builds files, folders and links
 * inside it on request, and removes everything in the destructor. Creation failures throw
 * std::system_error with the current errno, while removal failures are only printed. makeFolder
 * tries the target first and climbs to its parents only on ENOENT, stopping at the root.
 * makeFolder and makeParents therefore call each other until they reach a folder that exists.
 * addSlowWalk builds its deep chain and wide fan of files from these calls.
 */
#include "file-search/tests/fixture_tree.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tarnwick::search::testing {

namespace {

// errno is read when the exception is built, so callers must keep the failing call's errno until
// then.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path);
}

// FTW_DP marks a folder reached after its contents. Everything else, links included, is unlinked
// rather than followed. Returning 0 keeps the walk going after an error.
int removeOne(const char* path, const struct stat*, int type, struct FTW*) {
  const int result = type == FTW_DP ? rmdir(path) : unlink(path);
  if (result != 0) std::perror(path);
  return 0;  // Remove as much as possible.
}

}  // namespace

FixtureTree::FixtureTree() : FixtureTree("tarnwick-e2e") {}

FixtureTree::FixtureTree(std::string_view prefix) {
  // mkdtemp replaces the six X's in place through the writable buffer.
  std::string pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp", pattern);
  root_ = pattern;
}

// Nothing here throws. Failures show up only as removeOne's messages.
FixtureTree::~FixtureTree() {
  // Depth first, without following links; a handful of folders open at once
  // keeps deep chains within the descriptor limit.
  nftw(root_.c_str(), removeOne, 32, FTW_DEPTH | FTW_PHYS);
}

std::string FixtureTree::path(std::string_view relative) const {
  if (relative.empty()) return root_;
  return root_ + "/" + std::string(relative);
}

void FixtureTree::makeFolder(const std::string& absolute) {
  // An existing folder counts as success. Anything else at that name fails with errno set back to
  // EEXIST, because stat may have changed it.
  if (mkdir(absolute.c_str(), 0755) == 0) return;
  if (errno == EEXIST) {
    struct stat st;
    if (stat(absolute.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    errno = EEXIST;
    fail("mkdir", absolute);
  }
  if (errno != ENOENT) fail("mkdir", absolute);
  // Only now walk up: a long chain made one level at a time stays linear.
  makeParents(absolute);
  // One more try once the parents exist.
  if (mkdir(absolute.c_str(), 0755) != 0) fail("mkdir", absolute);
}

void FixtureTree::makeParents(const std::string& absolute) {
  const size_t slash = absolute.rfind('/');
  // A slash at or before root_.size() means the parent is the root or above it, and those already
  // exist. For example, with root "/tmp/p-abcdef" (13 bytes), root + "/a" has its slash at 13.
  if (slash == std::string::npos || slash <= root_.size()) return;
  makeFolder(absolute.substr(0, slash));
}

void FixtureTree::file(std::string_view relative, std::string_view content) {
  const std::string target = path(relative);
  // O_TRUNC replaces an existing file. ENOENT means a folder above is missing, so the open is
  // retried once after the folders are made.
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ENOENT) {
    makeParents(target);
    fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  if (fd < 0) fail("create", target);
  // write may write fewer bytes than asked, so the loop goes on from where it stopped. EINTR is
  // retried, and a zero-byte write is treated as a failure.
  while (!content.empty()) {
    const ssize_t n = write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = errno;
      close(fd);
      errno = saved;
      fail("write", target);
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  close(fd);
}

void FixtureTree::folder(std::string_view relative) { makeFolder(path(relative)); }

// makeParents creates only the folders above the link; the target is stored as given.
void FixtureTree::symlink(std::string_view relative, std::string_view target) {
  const std::string link = path(relative);
  makeParents(link);
  if (::symlink(std::string(target).c_str(), link.c_str()) != 0) fail("symlink", link);
}

void addSlowWalk(FixtureTree& tree, int chainDepth, const std::string& deepFile,
                 const std::string& shallowFile, std::string_view markerContent,
                 std::string_view fillerContent) {
  // Each level is made after the one above it, so no call has to climb.
  std::string chain = "chain";
  tree.folder(chain);
  for (int i = 0; i < chainDepth; ++i) {
    chain += "/d";
    tree.folder(chain);
  }
  tree.file(deepFile, markerContent);
  // 40 × 60 gives 2400 folders and 7200 filler files.
  for (int top = 0; top < 40; ++top) {
    for (int sub = 0; sub < 60; ++sub) {
      const std::string folder = "wide/w" + std::to_string(top) + "/s" + std::to_string(sub);
      for (int f = 0; f < 3; ++f) {
        tree.file(folder + "/f" + std::to_string(f) + ".txt", fillerContent);
      }
    }
  }
  tree.file(shallowFile, markerContent);
}

}  // namespace tarnwick::search::testing
