// A cheap necessary condition for a match: a run of bytes that every match
// contains. Ruling a buffer out with a memory scan is far faster than asking
// the engine, and most buffers of a content search hold no match.
#pragma once

#include <string>
#include <string_view>

#include "file-search/cregex/hir.h"

namespace tarnwick::cregex {

class Prefilter {
 public:
  // The longest run of bytes that every match of hir holds, taken from the
  // literals and ASCII case-folded letters in sequence at the top of the
  // pattern, after its first item. None when there is no such run.
  static Prefilter of(const Hir& hir);

  // False only when bytes cannot hold a match.
  bool mayMatch(std::string_view bytes) const;

 private:
  std::string needle_;           // ASCII letters lower-cased when caseless_.
  bool caseless_ = false;        // Letters compare without regard to ASCII case.
  size_t rare_ = 0;              // The needle's least common byte, searched first.
  bool hasWideVariant_ = false;  // A caseless k or s, with a non-ASCII variant.
};

}  // namespace tarnwick::cregex
