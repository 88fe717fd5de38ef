// The response record and its JSON line.
#pragma once

#include <cstdint>
#include <string>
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

}  // namespace tarnwick::search
