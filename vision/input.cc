#include "vision/input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::vision {

namespace {

// Everything fd holds from where it stands to its end.
std::optional<std::string> readToEnd(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return bytes;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::string> readInput(const std::string& path) {
  if (path == "-") return readToEnd(STDIN_FILENO);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes = readToEnd(fd);
  close(fd);
  return bytes;
}

}  // namespace tarnwick::vision
