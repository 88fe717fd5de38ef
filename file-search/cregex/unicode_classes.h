// The Unicode classes of the pattern syntax, resolved with ICU.
#pragma once

#include <optional>
#include <string_view>

#include "file-search/cregex/code_point_set.h"

namespace tarnwick::cregex {

enum class UnicodeClassError { propertyNotFound, propertyValueNotFound };

struct UnicodeClassResult {
  CodePointSet set;
  std::optional<UnicodeClassError> error;
};

// \pN, \p{Name} or \p{name=value} (also name:value and name!=value, the
// negation being the caller's business). Names and values are matched
// loosely: case, white space, "_" and "-" are ignored (and a leading "is").
// Without a value the name may be a General_Category value or alias (L,
// Letter, Lu, ...), a Script (Greek, Grek), a binary property (Alphabetic,
// White_Space, ...), or Any, ASCII, Assigned. With a value the name is
// General_Category (gc), Script (sc), Script_Extensions (scx), Age (the code
// points assigned in that version or before: "3.0", "V3_0"),
// Grapheme_Cluster_Break (gcb), Word_Break (wb) or Sentence_Break (sb).
UnicodeClassResult unicodeClass(std::string_view name, std::optional<std::string_view> value);

// The Unicode Perl classes: \d (Nd), \s (White_Space) and \w (Alphabetic,
// M, Nd, Pc and Join_Control).
const CodePointSet& perlDigit();
const CodePointSet& perlSpace();
const CodePointSet& perlWord();

}  // namespace tarnwick::cregex
