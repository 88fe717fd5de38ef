// The bytes of the document to scan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::vision {

// The most bytes a document may hold: larger input is refused unread.
inline constexpr uint64_t kMostInputBytes = uint64_t{512} << 20;

// All of standard input when path is "-", else the whole file at path; a
// path that is no regular file (a pipe, /dev/stdin) is read to its end like
// standard input. None when it cannot be read or holds more than
// kMostInputBytes, in which case reading stops there.
std::optional<std::string> readInput(const std::string& path);

}  // namespace tarnwick::vision
