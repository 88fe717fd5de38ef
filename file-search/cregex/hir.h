// The meaning of a parsed pattern, with every flag applied: case folding
// expanded into classes, classes resolved into sets, anchors and boundaries
// made explicit. This is what gets translated into the engine's pattern.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file-search/cregex/code_point_set.h"

namespace tarnwick::cregex {

enum class Look : uint8_t {
  start,                 // \A, or ^ outside multi-line mode.
  end,                   // \z, or $ outside multi-line mode.
  startLine,             // ^ in multi-line mode: at the start or after a line feed.
  endLine,               // $ in multi-line mode: at the end or before a line feed.
  startLineCrlf,         // ^ in multi-line and CRLF mode: at the start, after a line
                         // feed, or after a carriage return not followed by one.
  endLineCrlf,           // $ in multi-line and CRLF mode: at the end, before a carriage
                         // return, or before a line feed not after one.
  wordUnicode,           // \b with Unicode \w.
  notWordUnicode,        // \B with Unicode \w.
  wordAscii,             // \b with ASCII \w (Unicode mode off).
  notWordAscii,          // \B with ASCII \w.
  wordStartUnicode,      // \< and \b{start}.
  wordEndUnicode,        // \> and \b{end}.
  wordStartHalfUnicode,  // \b{start-half}: no word character before.
  wordEndHalfUnicode,    // \b{end-half}: no word character after.
  wordStartAscii,
  wordEndAscii,
  wordStartHalfAscii,
  wordEndHalfAscii,
};

struct Hir;
using HirPtr = std::unique_ptr<Hir>;

struct Hir {
  enum class Kind : uint8_t {
    empty,         // Matches the empty string.
    literal,       // bytes, matched exactly.
    unicodeClass,  // One character (a whole UTF-8 sequence) from set.
    byteClass,     // One byte from set (members 0..255).
    look,
    repetition,   // subs[0] repeated min..max times.
    capture,      // subs[0] as a group.
    concat,       // subs in sequence.
    alternation,  // subs, leftmost first.
  };

  Kind kind = Kind::empty;
  std::string bytes;  // literal: UTF-8, or any bytes outside Unicode mode.
  CodePointSet set;   // unicodeClass, byteClass.
  Look look = Look::start;
  uint32_t min = 0;                 // repetition
  std::optional<uint32_t> max;      // repetition; none: unbounded.
  bool greedy = true;               // repetition, after the swap-greed flag.
  uint32_t captureIndex = 0;        // capture, from 1.
  std::optional<std::string> name;  // capture
  std::vector<HirPtr> subs;
};

}  // namespace tarnwick::cregex
