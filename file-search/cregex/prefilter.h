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

  // Whether a search of bytes may go line by line, giving the engine only
  // the lines where find sees the needle: every match lies within one line,
  // does not depend on where the text ends, and holds a run of the needle
  // that find sees.
  bool searchesByLine(std::string_view bytes) const;

  // Where the first run of the needle at or after from starts in bytes;
  // npos when there is none. Requires a needle.
  size_t find(std::string_view bytes, size_t from) const;

 private:
  bool mayHoldWideVariant(std::string_view bytes) const;

  std::string needle_;           // ASCII letters lower-cased when caseless_.
  bool caseless_ = false;        // Letters compare without regard to ASCII case.
  size_t rare_ = 0;              // The needle's least common byte, searched first.
  bool hasWideVariant_ = false;  // A caseless k or s, with a non-ASCII variant.
  bool staysInLine_ = false;     // No match holds a line feed or looks at the end.
};

}  // namespace tarnwick::cregex
