// The response record and its JSON line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "file-search/entry.h"

namespace tarnwick::search {

struct response {
  int64_t id = 0;
  std::vector<entry> entries;
  bool truncated = false;  // Stopped early or filled its limit.
  std::string error;       // Left out of the JSON when empty.
};

// The compact JSON line of r, line feed included. Members come in field
// order; matches, nameRanges and error are left out when empty.
std::string encodeResponse(const response& r);

// The same line handed out in pieces as it is made, so that a large response
// is written while the rest is still being encoded and is never held whole:
// each piece but the last is at least pieceBytes long, and the last one ends
// with the line feed.
void encodeResponse(const response& r, size_t pieceBytes,
                    const std::function<void(std::string_view)>& emit);

}  // namespace tarnwick::search
