/*
 * Splits the input into lines through one buffer. Bytes after a found line feed stay in
 * buffer_[begin_, end_) for the next call. A buffer with no line feed is taken whole, then
 * refilled by read.
 */
#include "file-search/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick::search {

bool LineReader::next(std::string& line) {
  line.clear();
  bool tooLong = false;
  // Adds bytes to the line unless it has grown too long; then lets go of it.
  auto take = [&](const char* bytes, size_t n, bool withFeed) {
    if (tooLong) return;
    // The line feed is not counted, so a line of exactly kMaxLineBytes plus its feed is still
    // kept. Swapping with an empty string frees the held bytes rather than only clearing them.
    if (line.size() + n - (withFeed ? 1 : 0) > kMaxLineBytes) {
      tooLong = true;
      std::string().swap(line);
      return;
    }
    line.append(bytes, n);
  };
  for (;;) {
    const char* start = buffer_.get() + begin_;
    const size_t available = end_ - begin_;
    if (const void* feed = std::memchr(start, '\n', available)) {
      const size_t length = static_cast<const char*>(feed) - start + 1;
      take(start, length, true);
      begin_ += length;
      return true;
    }
    take(start, available, false);
    begin_ = end_ = 0;
    ssize_t n;
    do {
      n = read(fd_, buffer_.get(), kBufferBytes);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    end_ = static_cast<size_t>(n);
  }
}

}  // namespace tarnwick::search
