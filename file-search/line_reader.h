// Lines from a file descriptor, through one 64 KiB buffer.
#pragma once

#include <memory>
#include <string>

namespace tarnwick::search {

class LineReader {
 public:
  static constexpr size_t kBufferBytes = 65536;
  // The longest line taken, line feed excluded: far more than any request
  // needs. A longer line is passed over without being held.
  static constexpr size_t kMaxLineBytes = 16 << 20;

  explicit LineReader(int fd) : fd_(fd), buffer_(new char[kBufferBytes]) {}

  // Sets line to the bytes up to and including the next line feed and returns
  // true. At the end of the input, or on a read failure, sets line to the
  // bytes read since the last line feed (possibly none) and returns false.
  // A line longer than kMaxLineBytes comes out empty.
  bool next(std::string& line);

 private:
  const int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;  // Unread bytes are buffer_[begin_, end_).
  size_t end_ = 0;
};

}  // namespace tarnwick::search
