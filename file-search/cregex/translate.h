// Translation of a parsed pattern into an equivalent PCRE2 pattern.
#pragma once

#include <cstdint>
#include <string>

#include "file-search/cregex/hir.h"

namespace tarnwick::cregex {

// The PCRE2 pattern with the meaning of hir, for compiling with PCRE2_UTF,
// PCRE2_UCP, PCRE2_MATCH_INVALID_UTF, PCRE2_ALT_CIRCUMFLEX and line feed as
// the only newline. It holds no capture groups and relies on no option for
// case, anchors or ".": everything is spelled out. Large Unicode classes are
// written with PCRE2's property names where those cover them.
//
// Outside Unicode mode classes can hold bytes 0x80-0xFF, which a UTF pattern
// cannot match alone: a byte class that holds all of them matches any
// non-ASCII character instead, and other such bytes never match.
std::string toPcre2(const Hir& hir);

// An estimate of the size in bytes of the pattern's compiled automaton, in
// which repetition counts multiply and Unicode classes are large; saturates
// instead of overflowing.
uint64_t compiledSizeEstimate(const Hir& hir);

}  // namespace tarnwick::cregex
