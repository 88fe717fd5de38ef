// What a search finds and hands back to the request that ran it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "file-search/entry.h"

namespace tarnwick::search {

struct searchResult {
  std::vector<entry> entries;  // Ordered by sortByDepth.
  bool truncated = false;      // The limit was reached or the context ended first.
};

// The entries a search has found so far, shared by its threads.
struct heldResults {
  mutable std::mutex mu;
  std::vector<entry> entries;     // Guarded by mu; counted, once they change, by
  std::atomic<size_t> count = 0;  // recount(), for a look without the lock.
  bool truncated = false;         // Guarded by mu: the search reached its limit.
  bool closed = false;            // Guarded by mu: taken; nothing more is added.

  // Called with mu held after entries changed.
  void recount() { count.store(entries.size(), std::memory_order_relaxed); }
  size_t size() const { return count.load(std::memory_order_relaxed); }

  // Closes the list and hands over its entries, ordered; truncated when the
  // limit was reached or cutShort.
  searchResult take(bool cutShort) {
    searchResult result;
    {
      std::lock_guard lock(mu);
      closed = true;
      result.entries = std::move(entries);
      result.truncated = truncated || cutShort;
    }
    sortByDepth(result.entries);
    return result;
  }
};

}  // namespace tarnwick::search
