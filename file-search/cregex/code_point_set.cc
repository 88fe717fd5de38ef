#include "file-search/cregex/code_point_set.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <algorithm>
#include <map>
#include <utility>

namespace tarnwick::cregex {

namespace {

constexpr char32_t kSurrogateLo = 0xD800;
constexpr char32_t kSurrogateHi = 0xDFFF;

// Wide arithmetic, so that hi + 1 cannot wrap for hi = 0xFFFFFFFF.
uint64_t wide(char32_t c) { return c; }

// For ranges sorted by lo: b overlaps a or starts right after it.
bool touches(const CodePointRange& a, const CodePointRange& b) {
  return wide(b.lo) <= wide(a.hi) + 1;
}

// Appends r, which starts at or after the last range's start, merging it
// into the last range when they touch.
void appendMerging(std::vector<CodePointRange>& out, const CodePointRange& r) {
  if (!out.empty() && touches(out.back(), r)) {
    out.back().hi = std::max(out.back().hi, r.hi);
  } else {
    out.push_back(r);
  }
}

// Removes D800-DFFF from normalised ranges. Removing members only widens the
// gaps, so the result is normalised too.
void removeSurrogates(std::vector<CodePointRange>& ranges) {
  auto first = std::lower_bound(ranges.begin(), ranges.end(), kSurrogateLo,
                                [](const CodePointRange& r, char32_t c) { return r.hi < c; });
  if (first == ranges.end() || first->lo > kSurrogateHi) return;
  std::vector<CodePointRange> kept;
  if (first->lo < kSurrogateLo) kept.push_back({first->lo, kSurrogateLo - 1});
  auto last = first;
  while (last != ranges.end() && last->lo <= kSurrogateHi) ++last;
  const CodePointRange& lastOverlapping = *(last - 1);
  if (lastOverlapping.hi > kSurrogateHi) kept.push_back({kSurrogateHi + 1, lastOverlapping.hi});
  const auto at = ranges.erase(first, last);
  ranges.insert(at, kept.begin(), kept.end());
}

// Inserts r (lo <= hi, no surrogates) into normalised ranges.
void insertRange(std::vector<CodePointRange>& ranges, CodePointRange r) {
  // The first range that does not end before r starts (touching included),
  // and the first one after it that starts after r ends (touching excluded).
  const auto first = std::lower_bound(
      ranges.begin(), ranges.end(), r,
      [](const CodePointRange& x, const CodePointRange& v) { return wide(x.hi) + 1 < v.lo; });
  const auto last = std::upper_bound(
      first, ranges.end(), r,
      [](const CodePointRange& v, const CodePointRange& x) { return wide(v.hi) + 1 < x.lo; });
  if (first == last) {
    ranges.insert(first, r);
    return;
  }
  r.lo = std::min(r.lo, first->lo);
  r.hi = std::max(r.hi, (last - 1)->hi);
  *first = r;
  ranges.erase(first + 1, last);
}

std::vector<CodePointRange> unionOf(const std::vector<CodePointRange>& a,
                                    const std::vector<CodePointRange>& b) {
  std::vector<CodePointRange> out;
  out.reserve(a.size() + b.size());
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].lo <= b[j].lo)) {
      appendMerging(out, a[i++]);
    } else {
      appendMerging(out, b[j++]);
    }
  }
  return out;
}

std::vector<CodePointRange> intersectionOf(const std::vector<CodePointRange>& a,
                                           const std::vector<CodePointRange>& b) {
  // Pieces cut from one range by the gaps of the other keep those gaps, so
  // the result needs no merging.
  std::vector<CodePointRange> out;
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t lo = std::max(a[i].lo, b[j].lo);
    const char32_t hi = std::min(a[i].hi, b[j].hi);
    if (lo <= hi) out.push_back({lo, hi});
    if (a[i].hi < b[j].hi) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

std::vector<CodePointRange> differenceOf(const std::vector<CodePointRange>& a,
                                         const std::vector<CodePointRange>& b) {
  std::vector<CodePointRange> out;
  size_t j = 0;
  for (const CodePointRange& r : a) {
    // Ranges of b that end before r also end before every later range of a.
    while (j < b.size() && b[j].hi < r.lo) ++j;
    char32_t from = r.lo;
    bool consumed = false;
    for (size_t k = j; k < b.size() && b[k].lo <= r.hi; ++k) {
      if (b[k].lo > from) out.push_back({from, b[k].lo - 1});
      if (b[k].hi >= r.hi) {
        consumed = true;
        break;
      }
      from = b[k].hi + 1;
    }
    if (!consumed) out.push_back({from, r.hi});
  }
  return out;
}

// Simple case folding, grouped: every code point whose orbit (the code points
// with the same default simple fold) has more than one member, with that
// orbit.
struct FoldTable {
  struct Entry {
    char32_t codePoint;
    uint32_t orbit;  // Index into orbits.
  };
  std::vector<Entry> entries;                 // Sorted by code point.
  std::vector<std::vector<char32_t>> orbits;  // Each sorted, size > 1.
  CodePointSet variants;                      // The code points of entries.
};

FoldTable buildFoldTable() {
  // Fold target -> the other code points that fold to it. Only the
  // case-sensitive code points (the sources and targets of every case
  // mapping, about 3000) can fold to something else: the rest of the code
  // space need not be asked.
  std::map<char32_t, std::vector<char32_t>> folding;
  UErrorCode error = U_ZERO_ERROR;
  const USet* caseSensitive = u_getBinaryPropertySet(UCHAR_CASE_SENSITIVE, &error);
  const int32_t items = U_SUCCESS(error) ? uset_getItemCount(caseSensitive) : 0;
  for (int32_t i = 0; i < items; ++i) {
    UChar32 first = 0;
    UChar32 last = -1;
    UErrorCode itemError = U_ZERO_ERROR;
    uset_getItem(caseSensitive, i, &first, &last, nullptr, 0, &itemError);
    for (UChar32 c = first; c <= last; ++c) {
      const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
      if (f != c) folding[static_cast<char32_t>(f)].push_back(static_cast<char32_t>(c));
    }
  }
  FoldTable table;
  std::vector<CodePointRange> members;
  for (auto& [target, orbit] : folding) {
    if (u_foldCase(static_cast<UChar32>(target), U_FOLD_CASE_DEFAULT) ==
        static_cast<UChar32>(target)) {
      orbit.push_back(target);
    }
    if (orbit.size() < 2) continue;
    std::sort(orbit.begin(), orbit.end());
    const auto index = static_cast<uint32_t>(table.orbits.size());
    for (const char32_t c : orbit) {
      table.entries.push_back({c, index});
      members.push_back({c, c});
    }
    table.orbits.push_back(std::move(orbit));
  }
  std::sort(table.entries.begin(), table.entries.end(),
            [](const FoldTable::Entry& a, const FoldTable::Entry& b) {
              return a.codePoint < b.codePoint;
            });
  table.variants = CodePointSet(std::move(members));
  return table;
}

const FoldTable& foldTable() {
  static const FoldTable table = buildFoldTable();
  return table;
}

}  // namespace

CodePointSet::CodePointSet(std::vector<CodePointRange> ranges) {
  for (CodePointRange& r : ranges) {
    if (r.lo > r.hi) std::swap(r.lo, r.hi);
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const CodePointRange& a, const CodePointRange& b) { return a.lo < b.lo; });
  ranges_.reserve(ranges.size());
  for (const CodePointRange& r : ranges) appendMerging(ranges_, r);
  removeSurrogates(ranges_);
}

bool CodePointSet::contains(char32_t c) const {
  // The last range that starts at or before c.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), c,
                             [](char32_t v, const CodePointRange& r) { return v < r.lo; });
  if (it == ranges_.begin()) return false;
  --it;
  return c <= it->hi;
}

uint64_t CodePointSet::size() const {
  uint64_t n = 0;
  for (const CodePointRange& r : ranges_) n += wide(r.hi) - r.lo + 1;
  return n;
}

void CodePointSet::add(char32_t lo, char32_t hi) {
  if (lo > hi) std::swap(lo, hi);
  if (hi < kSurrogateLo || lo > kSurrogateHi) {
    insertRange(ranges_, {lo, hi});
    return;
  }
  if (lo < kSurrogateLo) insertRange(ranges_, {lo, kSurrogateLo - 1});
  if (hi > kSurrogateHi) insertRange(ranges_, {kSurrogateHi + 1, hi});
}

void CodePointSet::unionWith(const CodePointSet& other) {
  ranges_ = unionOf(ranges_, other.ranges_);
}

void CodePointSet::intersectWith(const CodePointSet& other) {
  ranges_ = intersectionOf(ranges_, other.ranges_);
}

void CodePointSet::subtract(const CodePointSet& other) {
  ranges_ = differenceOf(ranges_, other.ranges_);
}

void CodePointSet::symmetricDifferenceWith(const CodePointSet& other) {
  ranges_ = differenceOf(unionOf(ranges_, other.ranges_), intersectionOf(ranges_, other.ranges_));
}

void CodePointSet::negate(char32_t max) {
  std::vector<CodePointRange> out;
  uint64_t next = 0;  // The first value not yet covered by a member or a gap.
  for (const CodePointRange& r : ranges_) {
    if (r.lo > max) break;
    if (r.lo > next) out.push_back({static_cast<char32_t>(next), r.lo - 1});
    next = wide(r.hi) + 1;
  }
  if (next <= max) out.push_back({static_cast<char32_t>(next), max});
  ranges_ = std::move(out);
  removeSurrogates(ranges_);
}

void CodePointSet::caseFold(bool asciiOnly) {
  std::vector<CodePointRange> added;
  if (asciiOnly) {
    constexpr char32_t kCaseDistance = 'a' - 'A';
    for (const CodePointRange& r : ranges_) {
      if (r.lo > 'z') break;
      const char32_t upperLo = std::max<char32_t>(r.lo, 'A');
      const char32_t upperHi = std::min<char32_t>(r.hi, 'Z');
      if (upperLo <= upperHi) added.push_back({upperLo + kCaseDistance, upperHi + kCaseDistance});
      const char32_t lowerLo = std::max<char32_t>(r.lo, 'a');
      const char32_t lowerHi = std::min<char32_t>(r.hi, 'z');
      if (lowerLo <= lowerHi) added.push_back({lowerLo - kCaseDistance, lowerHi - kCaseDistance});
    }
  } else {
    // Only members with case variants matter; for large sets (all letters,
    // say) this visits a few thousand code points instead of every member.
    const FoldTable& table = foldTable();
    const std::vector<CodePointRange> hits = intersectionOf(ranges_, table.variants.ranges());
    auto entry = table.entries.begin();
    for (const CodePointRange& r : hits) {
      entry =
          std::lower_bound(entry, table.entries.end(), r.lo,
                           [](const FoldTable::Entry& e, char32_t c) { return e.codePoint < c; });
      for (; entry != table.entries.end() && entry->codePoint <= r.hi; ++entry) {
        for (const char32_t c : table.orbits[entry->orbit]) added.push_back({c, c});
      }
    }
  }
  if (added.empty()) return;
  unionWith(CodePointSet(std::move(added)));
}

}  // namespace tarnwick::cregex
