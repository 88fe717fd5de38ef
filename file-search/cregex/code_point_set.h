// Sets of code points (or of bytes, for classes outside Unicode mode) as
// sorted, disjoint, non-adjacent inclusive ranges. The surrogates D800-DFFF
// are never members: every operation drops them, so a set is always a set of
// Unicode scalar values (or of bytes).
#pragma once

#include <cstdint>
#include <vector>

namespace tarnwick::cregex {

struct CodePointRange {
  char32_t lo;
  char32_t hi;  // Inclusive; lo <= hi.
  bool operator==(const CodePointRange&) const = default;
};

class CodePointSet {
 public:
  CodePointSet() = default;
  // Any ranges, in any order, possibly overlapping; they are normalised (a
  // range given as hi, lo is taken as lo, hi).
  explicit CodePointSet(std::vector<CodePointRange> ranges);

  static CodePointSet single(char32_t c) { return CodePointSet({{c, c}}); }

  const std::vector<CodePointRange>& ranges() const { return ranges_; }
  bool empty() const { return ranges_.empty(); }
  bool contains(char32_t c) const;
  uint64_t size() const;  // Number of members.

  void add(char32_t lo, char32_t hi);  // lo > hi is taken as hi, lo.
  void unionWith(const CodePointSet& other);
  void intersectWith(const CodePointSet& other);
  void subtract(const CodePointSet& other);
  void symmetricDifferenceWith(const CodePointSet& other);
  // Complement within [0, max]. For Unicode sets (max 0x10FFFF) the
  // surrogates D800-DFFF are never members.
  void negate(char32_t max);
  // Adds every code point that is equal to a member under Unicode simple case
  // folding (for byte sets, ASCII letters only: pass asciiOnly).
  void caseFold(bool asciiOnly);

  bool operator==(const CodePointSet&) const = default;

 private:
  std::vector<CodePointRange> ranges_;
};

}  // namespace tarnwick::cregex
