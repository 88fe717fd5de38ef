// What a search hands back to the request that ran it.
#pragma once

#include <string>
#include <vector>

#include "file-search/entry.h"

namespace tarnwick::search {

struct searchResult {
  std::vector<entry> entries;  // Ordered by sortByDepth.
  bool truncated = false;      // The limit was reached or the context ended first.
};

}  // namespace tarnwick::search
