#include "file-search/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick::search {

bool LineReader::next(std::string& line) {
  line.clear();
  for (;;) {
    const char* start = buffer_.get() + begin_;
    const size_t available = end_ - begin_;
    if (const void* feed = std::memchr(start, '\n', available)) {
      const size_t length = static_cast<const char*>(feed) - start + 1;
      line.append(start, length);
      begin_ += length;
      return true;
    }
    line.append(start, available);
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
