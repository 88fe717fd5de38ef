#include "vision/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tarnwick::vision {

namespace {

// Everything fd holds from where it stands to its end, when that is at most
// kMostInputBytes; expected is a guess of its size. Input of unknown size is
// gathered in chunks and joined at its end, so refusing endless input holds
// no more than the limit.
std::optional<std::string> readToEnd(int fd, size_t expected) {
  constexpr size_t kChunk = size_t{1} << 20;
  std::vector<std::string> chunks(1);
  chunks.back().reserve(std::max(std::min<size_t>(expected, kMostInputBytes) + 1, kChunk));
  size_t total = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      total += static_cast<size_t>(n);
      if (total > kMostInputBytes) return std::nullopt;
      if (chunks.back().size() + static_cast<size_t>(n) > chunks.back().capacity()) {
        chunks.emplace_back().reserve(kChunk);
      }
      chunks.back().append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
  if (chunks.size() == 1) return std::move(chunks.front());
  std::string bytes;
  bytes.reserve(total);
  for (std::string& chunk : chunks) {
    bytes += chunk;
    std::string().swap(chunk);
  }
  return bytes;
}

}  // namespace

std::optional<std::string> readInput(const std::string& path) {
  if (path == "-") return readToEnd(STDIN_FILENO, 0);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status;
  std::optional<std::string> bytes;
  if (fstat(fd, &status) == 0) {
    const bool regular = S_ISREG(status.st_mode);
    if (!regular || static_cast<uint64_t>(status.st_size) <= kMostInputBytes) {
      bytes = readToEnd(fd, regular ? static_cast<size_t>(status.st_size) : 0);
    }
  }
  close(fd);
  return bytes;
}

}  // namespace tarnwick::vision
