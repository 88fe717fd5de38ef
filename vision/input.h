// The bytes of the document to scan.
#pragma once

#include <optional>
#include <string>

namespace tarnwick::vision {

// All of standard input when path is "-", else the whole file at path. None
// when it cannot be read.
std::optional<std::string> readInput(const std::string& path);

}  // namespace tarnwick::vision
