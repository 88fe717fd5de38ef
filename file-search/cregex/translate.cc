/*
 * Turns a parsed pattern tree into PCRE2 pattern text and estimates how large its compiled
 * automaton would be. Emitter walks the tree recursively and appends text to its out string.
 * Character classes go through classPattern, which writes either a bracket or a negated bracket
 * and shortens large sets with PCRE2 property names from namedSets. namedSets is built once, and
 * each name in it is first checked by compiling it. Looks become explicit assertions, so no engine
 * option decides their meaning. compiledSizeEstimate walks the same tree on its own, using
 * saturating arithmetic.
 */
#include "file-search/cregex/translate.h"

#include "file-search/cregex/error_message.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "file-search/cregex/unicode_classes.h"

namespace tarnwick::cregex {

namespace {

// The upper bound used whenever a class is complemented or a byte class is widened to all
// non-ASCII characters.
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr uint32_t kMaxPcreCount = 65535;  // PCRE2's largest repetition count.

// ---------------------------------------------------------------------------
// Classes

// A set that PCRE2 can name, and how to write it inside brackets.
struct NamedSet {
  std::string item;  // Such as "\p{Lu}".
  CodePointSet set;
  // Cached set.size(), so that the sort and the size test in classItems never count the members
  // again.
  uint64_t size;
};

// Compiles the item alone inside brackets, with the same UTF and UCP options, to learn whether
// this PCRE2 accepts the name; a name it rejects would make every pattern using it fail to
// compile.
bool pcreKnows(const std::string& item) {
  const std::string pattern = "[" + item + "]";
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  // The pointer is only compared after this call, never used again, and PCRE2 ignores a null
  // argument here.
  pcre2_code_free(code);
  return code != nullptr;
}

// The sets that large classes are built from, largest first. Built once.
const std::vector<NamedSet>& namedSets() {
  static const std::vector<NamedSet> sets = [] {
    std::vector<NamedSet> out;
    auto add = [&](std::string item, const CodePointSet& set) {
      // An empty set covers nothing and an unknown name cannot be emitted, so both are left out of
      // the table.
      if (set.empty() || !pcreKnows(item)) return;
      out.push_back({std::move(item), set, set.size()});
    };
    // The item spells out the same union that perlWord builds (Alphabetic, marks, Nd, Pc,
    // Join_Control), so PCRE2 matches exactly that set.
    add("\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}", perlWord());
    add("\\p{White_Space}", perlSpace());
    static constexpr const char* kCategories[] = {
        "L",  "Lu", "Ll", "Lt", "Lm", "Lo", "M",  "Mn", "Mc", "Me", "N",  "Nd",
        "Nl", "No", "P",  "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "S",  "Sm",
        "Sc", "Sk", "So", "Z",  "Zs", "Zl", "Zp", "Cc", "Cf", "Co", "Cn", "Alphabetic"};
    for (const char* name : kCategories) {
      add(std::string("\\p{") + name + "}", unicodeClass(name, std::nullopt).set);
    }
    static constexpr const char* kScripts[] = {
        "Latin",    "Greek",      "Cyrillic",  "Armenian", "Hebrew",   "Arabic",    "Syriac",
        "Thaana",   "Devanagari", "Bengali",   "Gurmukhi", "Gujarati", "Oriya",     "Tamil",
        "Telugu",   "Kannada",    "Malayalam", "Sinhala",  "Thai",     "Lao",       "Tibetan",
        "Myanmar",  "Georgian",   "Hangul",    "Ethiopic", "Cherokee", "Mongolian", "Hiragana",
        "Katakana", "Bopomofo",   "Han",       "Yi",       "Common",   "Inherited", "Khmer"};
    for (const char* name : kScripts) {
      add(std::string("\\p{sc:") + name + "}", unicodeClass("sc", name).set);
      add(std::string("\\p{scx:") + name + "}", unicodeClass("scx", name).set);
    }
    // Largest first so the greedy pass in classItems tries the widest cover first; stable keeps
    // the listed order among equal sizes.
    std::stable_sort(out.begin(), out.end(),
                     [](const NamedSet& a, const NamedSet& b) { return a.size > b.size; });
    return out;
  }();
  return sets;
}

// Walks both range lists once; j skips big ranges ending before r starts, then r fits only if that
// one big range holds all of it. Example: small [5-7] against big [0-3],[4-9] skips [0-3], and
// [4-9] contains [5-7].
bool isSubset(const CodePointSet& small, const CodePointSet& big) {
  const auto& b = big.ranges();
  size_t j = 0;
  for (const CodePointRange& r : small.ranges()) {
    while (j < b.size() && b[j].hi < r.lo) ++j;
    if (j == b.size() || b[j].lo > r.lo || b[j].hi < r.hi) return false;
  }
  return true;
}

void appendCodePoint(std::string& out, char32_t c) {
  // Only ASCII letters and digits go out bare; everything else becomes \x{hex}, so metacharacters
  // such as '-' or ']' never need escaping inside or outside brackets.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    out.push_back(static_cast<char>(c));
    return;
  }
  char buf[16];
  // The longest result, \x{10ffff}, is 10 characters plus the terminator, which fits in 16.
  std::snprintf(buf, sizeof buf, "\\x{%x}", static_cast<unsigned>(c));
  out += buf;
}

void appendRanges(std::string& out, const CodePointSet& set) {
  for (const CodePointRange& r : set.ranges()) {
    appendCodePoint(out, r.lo);
    if (r.hi != r.lo) {
      // A two-member range is written as two items without a dash: 'a'..'b' gives "ab", while
      // 'a'..'c' gives "a-c".
      if (r.hi > r.lo + 1) out.push_back('-');
      appendCodePoint(out, r.hi);
    }
  }
}

// The inside of a bracket expression that matches exactly the members of set.
std::string classItems(const CodePointSet& set) {
  std::string out;
  // With 16 ranges or fewer the plain list is kept; named sets only pay off for sets with many
  // ranges.
  if (set.ranges().size() <= 16) {
    appendRanges(out, set);
    return out;
  }
  CodePointSet covered;
  const uint64_t size = set.size();
  for (const NamedSet& named : namedSets()) {
    // A named set is skipped if it is larger than the target (so it cannot fit), adds nothing to
    // what is covered, or holds code points outside the set. Named sets may overlap each other.
    if (named.size > size || isSubset(named.set, covered) || !isSubset(named.set, set)) continue;
    out += named.item;
    covered.unionWith(named.set);
  }
  // Whatever no named set covered is listed as explicit ranges after the names.
  CodePointSet rest = set;
  rest.subtract(covered);
  appendRanges(out, rest);
  return out;
}

// A whole class: [items] or [^items], whichever is shorter.
std::string classPattern(const CodePointSet& set) {
  // A bracket cannot be empty, so a class with no members becomes a verb that always fails.
  if (set.empty()) return "(*FAIL)";
  std::string items = classItems(set);
  CodePointSet complement = set;
  complement.negate(kMaxCodePoint);
  // Everything is a member, so the complement is empty; the full range is written out instead of
  // an empty negated bracket.
  if (complement.empty()) return "[\\x{0}-\\x{10ffff}]";
  std::string negated = classItems(complement);
  // A tie keeps the positive form.
  if (negated.size() < items.size()) return "[^" + negated + "]";
  return "[" + items + "]";
}

// ---------------------------------------------------------------------------
// Looks

const std::string& unicodeWord() {
  // Built once and reused by every Unicode word look, since the class is large.
  static const std::string word = classPattern(perlWord());
  return word;
}

std::string lookPattern(Look look) {
  const bool ascii = look == Look::wordAscii || look == Look::notWordAscii ||
                     look == Look::wordStartAscii || look == Look::wordEndAscii ||
                     look == Look::wordStartHalfAscii || look == Look::wordEndHalfAscii;
  const std::string w = ascii ? "[0-9A-Za-z_]" : unicodeWord();
  switch (look) {
    case Look::start:
      return "\\A";
    case Look::end:
      return "\\z";
    case Look::startLine:
      return "(?m:^)";
    case Look::endLine:
      return "(?m:$)";
    // Written as assertions rather than with the engine's own newline
    // setting, which holds for the whole pattern while R may change in it.
    case Look::startLineCrlf:
      // After \r only when no \n follows, so the point between \r and \n is not a line start;
      // endLineCrlf below mirrors this.
      return "(?:\\A|(?<=\\n)|(?<=\\r)(?!\\n))";
    case Look::endLineCrlf:
      return "(?:\\z|(?=\\r)|(?<!\\r)(?=\\n))";
    case Look::wordUnicode:
    case Look::wordAscii:
      // A boundary has a word character on exactly one side; at the text edges the lookbehind or
      // lookahead sees nothing and counts as non-word.
      return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
    case Look::notWordUnicode:
    case Look::notWordAscii:
      return "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
    case Look::wordStartUnicode:
    case Look::wordStartAscii:
      return "(?<!" + w + ")(?=" + w + ")";
    case Look::wordEndUnicode:
    case Look::wordEndAscii:
      return "(?<=" + w + ")(?!" + w + ")";
    case Look::wordStartHalfUnicode:
    case Look::wordStartHalfAscii:
      // Half forms test one side only: start-half needs just a non-word character (or nothing)
      // before.
      return "(?<!" + w + ")";
    case Look::wordEndHalfUnicode:
    case Look::wordEndHalfAscii:
      return "(?!" + w + ")";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

// ---------------------------------------------------------------------------
// Tree

class Emitter {
 public:
  // emit only ever appends, so each translation needs a fresh Emitter.
  std::string out;

  void emit(const Hir& h) {
    switch (h.kind) {
      case Hir::Kind::empty:
        out += "(?:)";
        return;
      case Hir::Kind::literal:
        emitLiteral(h.bytes);
        return;
      case Hir::Kind::unicodeClass:
        emitClass(h.set);
        return;
      case Hir::Kind::byteClass:
        emitByteClass(h.set);
        return;
      case Hir::Kind::look:
        out += lookPattern(h.look);
        return;
      case Hir::Kind::repetition:
        emitRepetition(h);
        return;
      case Hir::Kind::capture:
        // Captures become non-capturing groups, so the output holds no capture groups.
        out += "(?:";
        emit(*h.subs[0]);
        out += ")";
        return;
      case Hir::Kind::concat:
        // Every item stands alone in a sequence (alternations bring their
        // own group).
        for (const HirPtr& sub : h.subs) emit(*sub);
        return;
      case Hir::Kind::alternation:
        out += "(?:";
        for (size_t i = 0; i < h.subs.size(); ++i) {
          if (i > 0) out += "|";
          emit(*h.subs[i]);
        }
        out += ")";
        return;
    }
  }

 private:
  // Emits h so that a following quantifier applies to it whole.
  void emitGrouped(const Hir& h) {
    // Kinds already read as one unit to a quantifier; "ab*" would repeat only b, so a literal of
    // several characters, a concat or a look gets wrapped.
    const bool atom = h.kind == Hir::Kind::unicodeClass || h.kind == Hir::Kind::byteClass ||
                      h.kind == Hir::Kind::capture || h.kind == Hir::Kind::alternation ||
                      h.kind == Hir::Kind::empty ||
                      (h.kind == Hir::Kind::literal && isOneCharacter(h.bytes));
    if (atom) {
      emit(h);
      return;
    }
    out += "(?:";
    emit(h);
    out += ")";
  }

  static bool isOneCharacter(const std::string& bytes) {
    if (bytes.empty()) return false;
    const utf8::Decoded first = utf8::decode(bytes, 0);
    // One character only if the first decoded sequence uses every byte.
    return first.valid && static_cast<size_t>(first.length) == bytes.size();
  }

  void emitLiteral(const std::string& bytes) {
    if (!utf8::isValid(bytes)) {
      out += "(*FAIL)";  // Bytes outside UTF-8 never match a UTF pattern.
      return;
    }
    // The literal is valid UTF-8 here, so each decode yields a whole sequence and i always
    // advances.
    for (size_t i = 0; i < bytes.size();) {
      const utf8::Decoded d = utf8::decode(bytes, i);
      appendCodePoint(out, d.codePoint);
      i += d.length;
    }
  }

  void emitClass(const CodePointSet& set) {
    // A single code point goes out bare, without brackets.
    if (set.ranges().size() == 1 && set.ranges()[0].lo == set.ranges()[0].hi) {
      appendCodePoint(out, set.ranges()[0].lo);
    } else {
      out += classPattern(set);
    }
  }

  void emitByteClass(const CodePointSet& bytes) {
    CodePointSet ascii = bytes;
    ascii.intersectWith(CodePointSet({{0, 0x7F}}));
    // High bytes count only as a full set, which then becomes every non-ASCII character; e.g.
    // {0x41, 0x80-0xFF} becomes {0x41, 0x80-0x10FFFF}, while a partial high set is dropped.
    if (isSubset(CodePointSet({{0x80, 0xFF}}), bytes)) ascii.add(0x80, kMaxCodePoint);
    emitClass(ascii);
  }

  void emitRepetition(const Hir& h) {
    const Hir& sub = *h.subs[0];
    const std::string lazy = h.greedy ? "" : "?";
    // PCRE2 counts stop at 65535; larger counts nest.
    uint32_t min = h.min;
    // Splits the required count; min 70000 emits sub{65535} and leaves 4465.
    while (min > kMaxPcreCount) {
      emitCounted(sub, "{" + std::to_string(kMaxPcreCount) + "}", "");
      min -= kMaxPcreCount;
    }
    if (!h.max) {
      emitCounted(sub, min == 0 ? "*" : min == 1 ? "+" : "{" + std::to_string(min) + ",}", lazy);
      return;
    }
    // From the unreduced h.min: min 70000, max 200000 gives sub{65535}, then
    // sub{4465}(?:sub{0,65535}sub{0,64465}), which allows 200000 in total.
    uint32_t optional = *h.max - h.min;
    if (optional > kMaxPcreCount) {
      if (min > 0) emitCounted(sub, "{" + std::to_string(min) + "}", "");
      out += "(?:";
      while (optional > kMaxPcreCount) {
        emitCounted(sub, "{0," + std::to_string(kMaxPcreCount) + "}", lazy);
        optional -= kMaxPcreCount;
      }
      emitCounted(sub, "{0," + std::to_string(optional) + "}", lazy);
      out += ")";
      return;
    }
    const uint32_t max = min + optional;
    std::string quantifier;
    // {0,1} is written as "?".
    if (min == 0 && max == 1) {
      quantifier = "?";
    } else if (min == max) {
      quantifier = "{" + std::to_string(min) + "}";
    } else {
      quantifier = "{" + std::to_string(min) + "," + std::to_string(max) + "}";
    }
    // A fixed count has no choice to make, so the lazy marker is dropped.
    emitCounted(sub, quantifier, min == max ? "" : lazy);
  }

  void emitCounted(const Hir& sub, const std::string& quantifier, const std::string& lazy) {
    emitGrouped(sub);
    out += quantifier;
    out += lazy;
  }
};

// ---------------------------------------------------------------------------
// Size

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
  // Returns the maximum instead of wrapping when a + b would overflow.
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

uint64_t saturatingMul(uint64_t a, uint64_t b) {
  // Tests overflow by division before multiplying; a zero factor never overflows.
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) {
    return std::numeric_limits<uint64_t>::max();
  }
  return a * b;
}

// A class compiles into an automaton over UTF-8 bytes: a few states for each
// range, more for ranges that span several encoded lengths.
uint64_t classSize(const CodePointSet& set, bool bytes) {
  uint64_t states = 1;
  for (const CodePointRange& r : set.ranges()) {
    // One state per range for byte classes, else one per UTF-8 length of its top code point: a
    // range ending at 0x4FF costs 2, one ending past 0xFFFF costs 4.
    states += bytes || r.hi < 0x80 ? 1 : r.hi < 0x800 ? 2 : r.hi < 0x10000 ? 3 : 4;
  }
  return states * kStateBytes;
}

}  // namespace

std::string toPcre2(const Hir& hir) {
  Emitter emitter;
  emitter.emit(hir);
  return std::move(emitter.out);
}

uint64_t compiledSizeEstimate(const Hir& h) {
  switch (h.kind) {
    case Hir::Kind::empty:
      return kStateBytes;
    case Hir::Kind::literal:
      return saturatingMul(h.bytes.size(), kStateBytes);
    case Hir::Kind::unicodeClass:
      return classSize(h.set, false);
    case Hir::Kind::byteClass:
      return classSize(h.set, true);
    case Hir::Kind::look:
      return kStateBytes;
    case Hir::Kind::repetition: {
      // An unbounded repetition counts min plus one looping copy; max 0 gives 0 copies, raised to
      // 1 below. Example: a 1-byte literal in {2,5} costs 5 × 2 + 1 = 11 states.
      const uint64_t copies = h.max ? *h.max : static_cast<uint64_t>(h.min) + 1;
      return saturatingAdd(
          saturatingMul(std::max<uint64_t>(copies, 1),
                        saturatingAdd(compiledSizeEstimate(*h.subs[0]), kStateBytes)),
          kStateBytes);
    }
    case Hir::Kind::capture:
      // Two extra states for the group's entry and exit.
      return saturatingAdd(compiledSizeEstimate(*h.subs[0]), 2 * kStateBytes);
    case Hir::Kind::concat:
    case Hir::Kind::alternation: {
      // One base state, plus one linking state for each sub.
      uint64_t total = kStateBytes;
      for (const HirPtr& sub : h.subs) {
        total = saturatingAdd(total, saturatingAdd(compiledSizeEstimate(*sub), kStateBytes));
      }
      return total;
    }
  }
  // Reached only for a kind outside the enumeration.
  return 0;
}

}  // namespace tarnwick::cregex
