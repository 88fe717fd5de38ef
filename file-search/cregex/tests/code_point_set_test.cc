/*
 * Tests CodePointSet, a sorted list of code point ranges, against hand-written cases and against
 * brute-force models. The constructor and add must sort, merge overlapping and adjacent ranges,
 * swap reversed ends and drop the surrogates D800–DFFF. contains, size, the four set operations
 * and negate are checked on fixed cases and then against a std::set model over random ranges.
 * caseFold is compared with a scan of every scalar value through ICU's u_foldCase, and is also run
 * from several threads at once. After most operations, normalised checks that the range list still
 * keeps its invariants, and the printer header gives readable failure messages.
 */
#include "file-search/cregex/code_point_set.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "file-search/cregex/tests/code_point_set_printer.h"

namespace tarnwick::cregex {
namespace {

using Ranges = std::vector<CodePointRange>;

// The highest code point, used as the negate bound for full Unicode sets.
constexpr char32_t kMax = 0x10FFFF;
// All code points minus the 0x800 surrogates, which is 1,112,064: the size a set covering every
// scalar value must report.
constexpr uint64_t kScalarValues = 0x110000 - 0x800;

// The constructor does the normalising, so every expected list below is the form a fresh set must
// store.
CodePointSet make(Ranges ranges) { return CodePointSet(std::move(ranges)); }

// Sorted, disjoint, non-adjacent, no surrogates.
::testing::AssertionResult normalised(const CodePointSet& set) {
  // Checks the invariants rather than the contents, so it can run after any operation whatever the
  // expected result.
  const Ranges& r = set.ranges();
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i].lo > r[i].hi) return ::testing::AssertionFailure() << "range " << i << " reversed";
    // Fails when a range overlaps the surrogate block in any way, e.g. {0xD7FF, 0xD800} touches it
    // at 0xD800.
    if (r[i].lo <= 0xDFFF && r[i].hi >= 0xD800) {
      return ::testing::AssertionFailure() << "range " << i << " has surrogates";
    }
    // Widened to 64 bits so that hi = 0xFFFFFFFF plus one does not wrap to 0; ">=" rejects overlap
    // and adjacency alike, e.g. {'a','c'},{'d','f'} fails because 'c'+1 equals 'd'.
    if (i > 0 && static_cast<uint64_t>(r[i - 1].hi) + 1 >= r[i].lo) {
      return ::testing::AssertionFailure() << "ranges " << i - 1 << " and " << i << " touch";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(CodePointSet, ConstructorNormalises) {
  struct Case {
    Ranges in;
    Ranges out;
  };
  // One merge rule per case. The last case shows that values above U+10FFFF are kept and merged
  // like any other; only surrogates are removed.
  const std::vector<Case> cases = {
      {{}, {}},
      {{{'a', 'a'}}, {{'a', 'a'}}},
      {{{'x', 'z'}, {'a', 'c'}}, {{'a', 'c'}, {'x', 'z'}}},  // Sorted.
      {{{'a', 'm'}, {'f', 'z'}}, {{'a', 'z'}}},              // Overlapping.
      {{{'a', 'c'}, {'d', 'f'}}, {{'a', 'f'}}},              // Adjacent.
      {{{'a', 'c'}, {'e', 'f'}}, {{'a', 'c'}, {'e', 'f'}}},  // One apart.
      {{{'a', 'z'}, {'c', 'd'}, {'x', 'x'}}, {{'a', 'z'}}},  // Nested.
      {{{'a', 'a'}, {'a', 'a'}, {'a', 'a'}}, {{'a', 'a'}}},  // Repeated.
      {{{'z', 'a'}}, {{'a', 'z'}}},                          // Reversed.
      {{{5, 5}, {3, 3}, {4, 4}, {1, 1}}, {{1, 1}, {3, 5}}},  // Chained.
      {{{0, 0x10FFFF}}, {{0, 0xD7FF}, {0xE000, 0x10FFFF}}},  // Surrogates dropped.
      {{{0xD800, 0xDFFF}}, {}},                              // Only surrogates.
      {{{0xD900, 0xD9FF}, {'a', 'a'}}, {{'a', 'a'}}},        // Inside the surrogates.
      {{{0xD7FF, 0xD800}}, {{0xD7FF, 0xD7FF}}},              // Edge below.
      {{{0xDFFF, 0xE000}}, {{0xE000, 0xE000}}},              // Edge above.
      {{{0xD000, 0xD900}, {0xDA00, 0xE100}}, {{0xD000, 0xD7FF}, {0xE000, 0xE100}}},
      {{{0xD7FF, 0xD7FF}, {0xE000, 0xE000}}, {{0xD7FF, 0xD7FF}, {0xE000, 0xE000}}},
      {{{0x10FFFF, 0x10FFFF}, {0, 0}}, {{0, 0}, {0x10FFFF, 0x10FFFF}}},
      {{{0xFFFFFFFE, 0xFFFFFFFF}, {0xFFFFFFFD, 0xFFFFFFFD}}, {{0xFFFFFFFD, 0xFFFFFFFF}}},
  };
  for (const Case& c : cases) {
    const CodePointSet set = make(c.in);
    // The input is printed on failure because the expected list alone does not show which rule
    // broke.
    EXPECT_EQ(set.ranges(), c.out) << ::testing::PrintToString(c.in);
    EXPECT_TRUE(normalised(set));
  }
  // single of a surrogate yields an empty set, in the same way as a constructor range lying wholly
  // inside D800–DFFF.
  EXPECT_EQ(CodePointSet::single('q').ranges(), (Ranges{{'q', 'q'}}));
  EXPECT_TRUE(CodePointSet::single(0xDC00).empty());
  EXPECT_TRUE(CodePointSet().empty());
}

TEST(CodePointSet, Add) {
  struct Case {
    Ranges start;
    char32_t lo;
    char32_t hi;
    Ranges out;
  };
  // Each case starts from a normalised set and adds one range, covering insertion before, after
  // and between ranges, merges on either side and one added range swallowing several.
  const std::vector<Case> cases = {
      {{}, 'a', 'c', {{'a', 'c'}}},
      {{{'m', 'p'}}, 'a', 'c', {{'a', 'c'}, {'m', 'p'}}},  // Before.
      {{{'m', 'p'}}, 'x', 'z', {{'m', 'p'}, {'x', 'z'}}},  // After.
      {{{'a', 'c'}, {'x', 'z'}}, 'm', 'n', {{'a', 'c'}, {'m', 'n'}, {'x', 'z'}}},
      {{{'m', 'p'}}, 'q', 'r', {{'m', 'r'}}},                          // Adjacent above.
      {{{'m', 'p'}}, 'k', 'l', {{'k', 'p'}}},                          // Adjacent below.
      {{{'m', 'p'}}, 'n', 'o', {{'m', 'p'}}},                          // Inside.
      {{{'m', 'p'}}, 'a', 'z', {{'a', 'z'}}},                          // Around.
      {{{'a', 'c'}, {'e', 'g'}, {'i', 'k'}}, 'd', 'h', {{'a', 'k'}}},  // Bridges three.
      {{{'a', 'c'}, {'e', 'g'}, {'i', 'k'}, {'x', 'x'}},
       'b',
       'f',
       {{'a', 'g'}, {'i', 'k'}, {'x', 'x'}}},
      {{{'a', 'c'}, {'x', 'z'}}, 'e', 'v', {{'a', 'c'}, {'e', 'v'}, {'x', 'z'}}},
      {{{'a', 'c'}}, 'f', 'e', {{'a', 'c'}, {'e', 'f'}}},          // Reversed.
      {{}, 0xD000, 0xE000, {{0xD000, 0xD7FF}, {0xE000, 0xE000}}},  // Across surrogates.
      {{}, 0xD800, 0xDFFF, {}},
      {{{0xD7FF, 0xD7FF}}, 0xDC00, 0xE005, {{0xD7FF, 0xD7FF}, {0xE000, 0xE005}}},
      {{{0, 0xD7FF}}, 0xD800, 0x10FFFF, {{0, 0xD7FF}, {0xE000, 0x10FFFF}}},
      {{{0, 0}}, 0x10FFFF, 0x10FFFF, {{0, 0}, {0x10FFFF, 0x10FFFF}}},
  };
  for (const Case& c : cases) {
    CodePointSet set = make(c.start);
    // add must give the same result as building from all the ranges at once, a point that
    // MatchesModel checks on random input.
    set.add(c.lo, c.hi);
    EXPECT_EQ(set.ranges(), c.out)
        << ::testing::PrintToString(c.start) << " + " << hexName(c.lo) << "-" << hexName(c.hi);
    EXPECT_TRUE(normalised(set));
  }
}

TEST(CodePointSet, ContainsAndSize) {
  // The probes straddle each edge by one, e.g. 'a'-1, 0x200 and 0x110000, to catch off-by-one
  // errors in the range search.
  const CodePointSet set = make({{'a', 'c'}, {'x', 'x'}, {0x100, 0x1FF}, {0x10FFFF, 0x10FFFF}});
  struct Probe {
    char32_t c;
    bool in;
  };
  const std::vector<Probe> probes = {
      {0, false},       {'a' - 1, false},  {'a', true},         {'b', true},    {'c', true},
      {'d', false},     {'w', false},      {'x', true},         {'y', false},   {0xFF, false},
      {0x100, true},    {0x180, true},     {0x1FF, true},       {0x200, false}, {0x10FFFE, false},
      {0x10FFFF, true}, {0x110000, false}, {0xFFFFFFFF, false},
  };
  for (const Probe& p : probes) EXPECT_EQ(set.contains(p.c), p.in) << hexName(p.c);
  // 3 for a–c, 1 for x, 0x100 for 0x100–0x1FF and 1 for U+10FFFF, so 261 in all.
  EXPECT_EQ(set.size(), 3u + 1u + 0x100u + 1u);

  EXPECT_FALSE(CodePointSet().contains(0));
  EXPECT_EQ(CodePointSet().size(), 0u);
  EXPECT_EQ(make({{0, kMax}}).size(), kScalarValues);
  // size counts values above kMax too: 0 to 0xFFFFFFFF holds 2^32 values, less the 0x800
  // surrogates the constructor removed.
  EXPECT_EQ(make({{0, 0xFFFFFFFF}}).size(), 0x100000000u - 0x800u);
  EXPECT_FALSE(make({{0, kMax}}).contains(0xD800));
  EXPECT_FALSE(make({{0, kMax}}).contains(0xDFFF));
  EXPECT_TRUE(make({{0, kMax}}).contains(0xD7FF));
  EXPECT_TRUE(make({{0, kMax}}).contains(0xE000));
}

// Each case gives the expected union, intersection, a minus b and symmetric difference of one
// pair.
TEST(CodePointSet, Algebra) {
  struct Case {
    Ranges a;
    Ranges b;
    Ranges unionAB;
    Ranges intersection;
    Ranges aMinusB;
    Ranges symmetric;
  };
  const std::vector<Case> cases = {
      {{}, {}, {}, {}, {}, {}},
      {{{'a', 'z'}}, {}, {{'a', 'z'}}, {}, {{'a', 'z'}}, {{'a', 'z'}}},
      {{}, {{'a', 'z'}}, {{'a', 'z'}}, {}, {}, {{'a', 'z'}}},
      {{{'a', 'z'}}, {{'a', 'z'}}, {{'a', 'z'}}, {{'a', 'z'}}, {}, {}},
      // Disjoint and far apart.
      {{{'a', 'c'}},
       {{'x', 'z'}},
       {{'a', 'c'}, {'x', 'z'}},
       {},
       {{'a', 'c'}},
       {{'a', 'c'}, {'x', 'z'}}},
      // Adjacent: the union is one range.
      {{{'a', 'c'}}, {{'d', 'f'}}, {{'a', 'f'}}, {}, {{'a', 'c'}}, {{'a', 'f'}}},
      // Overlapping.
      {{{'a', 'm'}},
       {{'h', 'z'}},
       {{'a', 'z'}},
       {{'h', 'm'}},
       {{'a', 'g'}},
       {{'a', 'g'}, {'n', 'z'}}},
      // b inside a.
      {{{'a', 'z'}},
       {{'h', 'm'}},
       {{'a', 'z'}},
       {{'h', 'm'}},
       {{'a', 'g'}, {'n', 'z'}},
       {{'a', 'g'}, {'n', 'z'}}},
      // a inside b.
      {{{'h', 'm'}}, {{'a', 'z'}}, {{'a', 'z'}}, {{'h', 'm'}}, {}, {{'a', 'g'}, {'n', 'z'}}},
      // Several against several.
      {{{0, 9}, {20, 29}, {40, 49}},
       {{5, 24}, {45, 60}},
       {{0, 29}, {40, 60}},
       {{5, 9}, {20, 24}, {45, 49}},
       {{0, 4}, {25, 29}, {40, 44}},
       {{0, 4}, {10, 19}, {25, 29}, {40, 44}, {50, 60}}},
      // One range of a cut by many of b, sharing edges.
      {{{0, 100}},
       {{0, 0}, {10, 20}, {30, 30}, {100, 100}},
       {{0, 100}},
       {{0, 0}, {10, 20}, {30, 30}, {100, 100}},
       {{1, 9}, {21, 29}, {31, 99}},
       {{1, 9}, {21, 29}, {31, 99}}},
      // Touching end points.
      {{{10, 20}}, {{20, 30}}, {{10, 30}}, {{20, 20}}, {{10, 19}}, {{10, 19}, {21, 30}}},
      // Around the surrogates.
      {{{0xD000, 0xD7FF}},
       {{0xE000, 0xE0FF}},
       {{0xD000, 0xD7FF}, {0xE000, 0xE0FF}},
       {},
       {{0xD000, 0xD7FF}},
       {{0xD000, 0xD7FF}, {0xE000, 0xE0FF}}},
      // Top of the code space.
      {{{0x10FF00, 0x10FFFF}},
       {{0x10FFFF, 0x10FFFF}},
       {{0x10FF00, 0x10FFFF}},
       {{0x10FFFF, 0x10FFFF}},
       {{0x10FF00, 0x10FFFE}},
       {{0x10FF00, 0x10FFFE}}},
  };
  // Each operation starts from a fresh copy of a, because the operations change the receiver in
  // place.
  for (const Case& c : cases) {
    const std::string label =
        ::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b);
    CodePointSet u = make(c.a);
    u.unionWith(make(c.b));
    EXPECT_EQ(u.ranges(), c.unionAB) << label;
    CodePointSet i = make(c.a);
    i.intersectWith(make(c.b));
    EXPECT_EQ(i.ranges(), c.intersection) << label;
    CodePointSet d = make(c.a);
    d.subtract(make(c.b));
    EXPECT_EQ(d.ranges(), c.aMinusB) << label;
    CodePointSet s = make(c.a);
    s.symmetricDifferenceWith(make(c.b));
    EXPECT_EQ(s.ranges(), c.symmetric) << label;
    // Symmetric difference is computed in the other order too, and must equal the first result.
    CodePointSet s2 = make(c.b);
    s2.symmetricDifferenceWith(make(c.a));
    EXPECT_EQ(s2, s) << label;
    for (const CodePointSet* r : {&u, &i, &d, &s}) EXPECT_TRUE(normalised(*r)) << label;
  }
}

// Each call passes the receiver as its own argument, so it passes only if the operation still
// gives the right result when reading the range list it is rewriting.
TEST(CodePointSet, OperationsOnItself) {
  const CodePointSet original = make({{'a', 'c'}, {'x', 'z'}});
  CodePointSet set = original;
  set.unionWith(set);
  EXPECT_EQ(set, original);
  set.intersectWith(set);
  EXPECT_EQ(set, original);
  set.symmetricDifferenceWith(set);
  EXPECT_TRUE(set.empty());
  set = original;
  set.subtract(set);
  EXPECT_TRUE(set.empty());
}

// negate complements within 0..max. Members above max are dropped rather than kept, e.g. {0xF0,
// 0x1FF} under max 0xFF becomes {0, 0xEF}, and surrogates never enter the complement.
TEST(CodePointSet, Negate) {
  struct Case {
    Ranges in;
    char32_t max;
    Ranges out;
  };
  const std::vector<Case> cases = {
      {{}, 0xFF, {{0, 0xFF}}},
      {{{0, 0xFF}}, 0xFF, {}},
      {{{'a', 'z'}}, 0xFF, {{0, 'a' - 1}, {'z' + 1, 0xFF}}},
      {{{0, 0}, {0xFF, 0xFF}}, 0xFF, {{1, 0xFE}}},
      {{{0xF0, 0x1FF}}, 0xFF, {{0, 0xEF}}},  // Members above max are not kept.
      {{{0x100, 0x1FF}}, 0xFF, {{0, 0xFF}}},
      {{}, kMax, {{0, 0xD7FF}, {0xE000, kMax}}},
      {{{0, kMax}}, kMax, {}},
      {{{0, 0xD7FF}, {0xE000, kMax}}, kMax, {}},
      {{{'a', 'a'}}, kMax, {{0, 'a' - 1}, {'a' + 1, 0xD7FF}, {0xE000, kMax}}},
      {{{0xD7FF, 0xD7FF}}, kMax, {{0, 0xD7FE}, {0xE000, kMax}}},
      {{{0xE000, 0xE000}}, kMax, {{0, 0xD7FF}, {0xE001, kMax}}},
      {{{0, 0xD7FF}}, kMax, {{0xE000, kMax}}},
      {{{kMax, kMax}}, kMax, {{0, 0xD7FF}, {0xE000, kMax - 1}}},
  };
  for (const Case& c : cases) {
    CodePointSet set = make(c.in);
    set.negate(c.max);
    EXPECT_EQ(set.ranges(), c.out) << ::testing::PrintToString(c.in) << " max " << hexName(c.max);
    EXPECT_TRUE(normalised(set));
  }

  // The complement of the empty set under kMax is every scalar value, and negating that again must
  // give the empty set.
  CodePointSet all;
  all.negate(kMax);
  EXPECT_EQ(all.size(), kScalarValues);
  EXPECT_FALSE(all.contains(0xD800));
  all.negate(kMax);
  EXPECT_TRUE(all.empty()) << ::testing::PrintToString(all);

  // Twice is the identity on Unicode sets.
  const CodePointSet letters = make({{'A', 'Z'}, {'a', 'z'}, {0xC0, 0x24F}, {0x10000, 0x1000F}});
  CodePointSet twice = letters;
  twice.negate(kMax);
  EXPECT_EQ(twice.size(), kScalarValues - letters.size());
  twice.negate(kMax);
  EXPECT_EQ(twice, letters);
}

// Every operation against a plain model on small universes, one of them
// around the surrogates.
TEST(CodePointSet, MatchesModel) {
  // The fixed seed makes any failing round repeatable.
  std::mt19937 random(12345);
  // The second universe runs from 0xD7C0 for 0x880 values, to 0xE03F, so random ranges start
  // around, inside and across the whole surrogate block. The first universe uses max 0xFF,
  // although its ranges reach past 0x900, so negate must also drop members above max.
  for (const char32_t base : {char32_t{0}, char32_t{0xD7C0}}) {
    constexpr char32_t kWidth = 0x880;
    const char32_t max = base == 0 ? 0xFF : kMax;
    auto isMember = [](char32_t c) { return c < 0xD800 || c > 0xDFFF; };
    auto below = [&random](uint32_t n) { return static_cast<char32_t>(random() % n); };
    auto randomRanges = [&] {
      Ranges ranges;
      const int count = static_cast<int>(below(6));
      for (int i = 0; i < count; ++i) {
        const char32_t lo = base + below(kWidth);
        // About one range in three is long, up to 0xFF points, so that merges spanning several
        // ranges happen often. The others are at most eight points.
        const char32_t length = below(3) == 0 ? below(0x100) : below(8);
        ranges.push_back({lo, lo + length});
      }
      return ranges;
    };
    // The model lists members one at a time and leaves out surrogates, as the set itself must.
    auto model = [&](const Ranges& ranges) {
      std::set<char32_t> members;
      for (const CodePointRange& r : ranges) {
        for (char32_t c = r.lo; c <= r.hi; ++c) {
          if (isMember(c)) members.insert(c);
        }
      }
      return members;
    };
    // Equal sizes together with every expected member being contained prove the set equals the
    // model, without listing the set's own members.
    auto check = [&](const CodePointSet& set, const std::set<char32_t>& expected,
                     const std::string& label) {
      ASSERT_TRUE(normalised(set)) << label;
      ASSERT_EQ(set.size(), expected.size()) << label;
      for (const char32_t c : expected) ASSERT_TRUE(set.contains(c)) << label << " " << hexName(c);
    };
    for (int round = 0; round < 400; ++round) {
      const Ranges ra = randomRanges();
      const Ranges rb = randomRanges();
      const std::set<char32_t> ma = model(ra);
      const std::set<char32_t> mb = model(rb);
      const std::string label = ::testing::PrintToString(ra) + " " + ::testing::PrintToString(rb);

      CodePointSet added;
      for (const CodePointRange& r : ra) added.add(r.lo, r.hi);
      check(added, ma, "add " + label);
      // Building by repeated add must give exactly the same ranges as the constructor.
      ASSERT_EQ(added, make(ra)) << label;

      std::set<char32_t> mu = ma;
      mu.insert(mb.begin(), mb.end());
      std::set<char32_t> mi;
      std::set<char32_t> md;
      std::set<char32_t> ms;
      // Each member of a goes to the intersection or to a minus b, depending on whether b has it.
      for (const char32_t c : ma) (mb.count(c) ? mi : md).insert(c);
      // A value is in the symmetric difference when exactly one of the two models holds it.
      for (const char32_t c : mu) {
        if (ma.count(c) != mb.count(c)) ms.insert(c);
      }
      CodePointSet set = make(ra);
      set.unionWith(make(rb));
      check(set, mu, "union " + label);
      set = make(ra);
      set.intersectWith(make(rb));
      check(set, mi, "intersection " + label);
      set = make(ra);
      set.subtract(make(rb));
      check(set, md, "difference " + label);
      set = make(ra);
      set.symmetricDifferenceWith(make(rb));
      check(set, ms, "symmetric " + label);

      set = make(ra);
      set.negate(max);
      // The complement's size is the universe less the members of a that are at most max; members
      // above max count for nothing, because negate drops them.
      const uint64_t universe = base == 0 ? 0x100 : kScalarValues;
      uint64_t membersUpToMax = 0;
      for (const char32_t c : ma) membersUpToMax += c <= max ? 1 : 0;
      ASSERT_TRUE(normalised(set)) << label;
      ASSERT_EQ(set.size(), universe - membersUpToMax) << label;
      // Membership is checked value by value only inside the window and up to max; the size check
      // above covers the rest of the universe.
      for (char32_t c = base; c < base + kWidth && c <= max; ++c) {
        ASSERT_EQ(set.contains(c), isMember(c) && !ma.count(c)) << label << " " << hexName(c);
      }
    }
  }
}

// Folds a copy so that each case can state its input and expected output as plain lists.
CodePointSet folded(Ranges ranges, bool asciiOnly) {
  CodePointSet set = make(std::move(ranges));
  set.caseFold(asciiOnly);
  return set;
}

// Full Unicode folding adds every code point that shares a simple case fold with a member,
// including signs such as KELVIN SIGN and one-way folds such as Cherokee.
TEST(CodePointSet, CaseFoldUnicode) {
  struct Case {
    Ranges in;
    Ranges out;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{{'1', '1'}}, {{'1', '1'}}},
      {{{'a', 'a'}}, {{'A', 'A'}, {'a', 'a'}}},
      {{{'A', 'A'}}, {{'A', 'A'}, {'a', 'a'}}},
      // k, K and KELVIN SIGN.
      {{{'k', 'k'}}, {{'K', 'K'}, {'k', 'k'}, {0x212A, 0x212A}}},
      {{{'K', 'K'}}, {{'K', 'K'}, {'k', 'k'}, {0x212A, 0x212A}}},
      {{{0x212A, 0x212A}}, {{'K', 'K'}, {'k', 'k'}, {0x212A, 0x212A}}},
      // s, S and LATIN SMALL LETTER LONG S.
      {{{'s', 's'}}, {{'S', 'S'}, {'s', 's'}, {0x17F, 0x17F}}},
      {{{0x17F, 0x17F}}, {{'S', 'S'}, {'s', 's'}, {0x17F, 0x17F}}},
      // ß and ẞ.
      {{{0xDF, 0xDF}}, {{0xDF, 0xDF}, {0x1E9E, 0x1E9E}}},
      {{{0x1E9E, 0x1E9E}}, {{0xDF, 0xDF}, {0x1E9E, 0x1E9E}}},
      // Σ, ς and σ.
      {{{0x3A3, 0x3A3}}, {{0x3A3, 0x3A3}, {0x3C2, 0x3C3}}},
      {{{0x3C2, 0x3C2}}, {{0x3A3, 0x3A3}, {0x3C2, 0x3C3}}},
      {{{0x3C3, 0x3C3}}, {{0x3A3, 0x3A3}, {0x3C2, 0x3C3}}},
      // é and É.
      {{{0xE9, 0xE9}}, {{0xC9, 0xC9}, {0xE9, 0xE9}}},
      // µ MICRO SIGN, Μ and μ.
      {{{0xB5, 0xB5}}, {{0xB5, 0xB5}, {0x39C, 0x39C}, {0x3BC, 0x3BC}}},
      // Å, å and ANGSTROM SIGN.
      {{{0x212B, 0x212B}}, {{0xC5, 0xC5}, {0xE5, 0xE5}, {0x212B, 0x212B}}},
      // Ω, ω and OHM SIGN.
      {{{0x3C9, 0x3C9}}, {{0x3A9, 0x3A9}, {0x3C9, 0x3C9}, {0x2126, 0x2126}}},
      // Cherokee folds to the capital letters; both pair up.
      {{{0xAB70, 0xAB70}}, {{0x13A0, 0x13A0}, {0xAB70, 0xAB70}}},
      {{{0x13A0, 0x13A0}}, {{0x13A0, 0x13A0}, {0xAB70, 0xAB70}}},
      // Deseret, outside the BMP.
      {{{0x10400, 0x10400}}, {{0x10400, 0x10400}, {0x10428, 0x10428}}},
      // Simple default folding leaves the Turkish i letters alone.
      {{{'i', 'i'}}, {{'I', 'I'}, {'i', 'i'}}},
      {{{0x130, 0x130}}, {{0x130, 0x130}}},
      {{{0x131, 0x131}}, {{0x131, 0x131}}},
      // Ranges.
      {{{'a', 'z'}}, {{'A', 'Z'}, {'a', 'z'}, {0x17F, 0x17F}, {0x212A, 0x212A}}},
      {{{'0', '9'}, {'A', 'C'}}, {{'0', '9'}, {'A', 'C'}, {'a', 'c'}}},
      // ΑΒΓ, αβγ and GREEK BETA SYMBOL.
      {{{0x391, 0x393}}, {{0x391, 0x393}, {0x3B1, 0x3B3}, {0x3D0, 0x3D0}}},
  };
  for (const Case& c : cases) {
    const CodePointSet set = folded(c.in, false);
    EXPECT_EQ(set.ranges(), c.out) << ::testing::PrintToString(c.in);
    EXPECT_TRUE(normalised(set));
  }
}

// ASCII-only folding pairs only A–Z with a–z. Bytes above 0x7F such as 0xC9 stay alone, and '@',
// '[', '`' and '{' just outside the letters gain no partner.
TEST(CodePointSet, CaseFoldAsciiOnly) {
  struct Case {
    Ranges in;
    Ranges out;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{{'k', 'k'}}, {{'K', 'K'}, {'k', 'k'}}},
      {{{'K', 'K'}}, {{'K', 'K'}, {'k', 'k'}}},
      {{{'s', 's'}}, {{'S', 'S'}, {'s', 's'}}},
      {{{'a', 'z'}}, {{'A', 'Z'}, {'a', 'z'}}},
      {{{'A', 'Z'}}, {{'A', 'Z'}, {'a', 'z'}}},
      {{{'@', '['}}, {{'@', '['}, {'a', 'z'}}},  // Neighbours of the letters do not pair.
      {{{'`', '{'}}, {{'A', 'Z'}, {'`', '{'}}},
      {{{'X', 'c'}}, {{'A', 'C'}, {'X', 'c'}, {'x', 'z'}}},
      {{{'0', '9'}}, {{'0', '9'}}},
      {{{0xC9, 0xC9}}, {{0xC9, 0xC9}}},  // É as a byte.
      {{{0xDF, 0xDF}, {0xB5, 0xB5}}, {{0xB5, 0xB5}, {0xDF, 0xDF}}},
      {{{0, 0xFF}}, {{0, 0xFF}}},
  };
  for (const Case& c : cases) {
    const CodePointSet set = folded(c.in, true);
    EXPECT_EQ(set.ranges(), c.out) << ::testing::PrintToString(c.in);
    EXPECT_TRUE(normalised(set));
  }
}

// ICU's default folding is used, not the Turkic one, which is why the dotted and dotless i cases
// above stay apart.
UChar32 fold(char32_t c) { return u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT); }

// The closure as defined: every scalar value whose fold is the fold of a
// member.
CodePointSet foldedByScan(const CodePointSet& set) {
  // The set of fold targets of every member; any scalar value with one of these folds belongs to
  // the closure.
  std::set<UChar32> targets;
  for (const CodePointRange& r : set.ranges()) {
    for (char32_t c = r.lo; c <= r.hi; ++c) targets.insert(fold(c));
  }
  CodePointSet out;
  // The scan covers all 1,112,064 scalar values, which is slow but follows the definition, so it
  // acts as an independent reference for caseFold.
  for (char32_t c = 0; c <= kMax; ++c) {
    // Jumps over the surrogates, which a set never holds.
    if (c == 0xD800) c = 0xE000;
    if (targets.count(fold(c))) out.add(c, c);
  }
  return out;
}

TEST(CodePointSet, CaseFoldMatchesScan) {
  // The blocks are dense in case pairs, one-way folds and code points outside the BMP, where a
  // table-driven fold is most likely to differ from the scan.
  const std::vector<Ranges> inputs = {
      {{0, 0x2FF}},                                    // ASCII and Latin.
      {{0x370, 0x3FF}},                                // Greek.
      {{0x400, 0x52F}},                                // Cyrillic.
      {{0x1E00, 0x1FFF}},                              // Latin Extended Additional, Greek Extended.
      {{0x2100, 0x218F}, {0x24B6, 0x24E9}},            // Letterlike symbols, circled letters.
      {{0x10400, 0x1044F}, {0x1E900, 0x1E943}},        // Deseret, Adlam.
      {{'k', 'k'}, {0x3C2, 0x3C2}, {0x1C80, 0x1C88}},  // Scattered.
  };
  for (const Ranges& in : inputs) {
    const CodePointSet set = make(in);
    EXPECT_EQ(folded(in, false), foldedByScan(set)) << ::testing::PrintToString(in);
  }
}

TEST(CodePointSet, CaseFoldIsAClosure) {
  // Folding everything adds nothing, and folding twice is folding once.
  CodePointSet all = make({{0, kMax}});
  // Folding the whole space must add nothing, in particular no surrogates and nothing above kMax.
  all.caseFold(false);
  EXPECT_EQ(all, make({{0, kMax}}));

  CodePointSet once = make({{0x41, 0x5A}, {0x100, 0x17F}, {0x10A0, 0x10FF}, {0x1E900, 0x1E921}});
  once.caseFold(false);
  CodePointSet twice = once;
  twice.caseFold(false);
  EXPECT_EQ(twice, once);
  // Closure check: the simple fold of every member must itself be a member.
  for (const CodePointRange& r : once.ranges()) {
    for (char32_t c = r.lo; c <= r.hi; ++c) {
      EXPECT_TRUE(once.contains(static_cast<char32_t>(fold(c)))) << hexName(c);
    }
  }
}

// Eight threads fold the same input at the same moment, so a fold table built lazily must be
// initialised only once and read safely.
TEST(CodePointSet, CaseFoldFromManyThreads) {
  // The first use builds the fold table; it must be built exactly once even
  // when threads race for it.
  const CodePointSet in = make({{'a', 'z'}, {0x3B1, 0x3C9}});
  // The vector is sized before any thread starts, so the references the threads hold never move
  // through reallocation.
  std::vector<CodePointSet> results(8);
  std::vector<std::thread> threads;
  for (CodePointSet& result : results) {
    // Each thread writes only its own result, so the only state the threads share is whatever
    // caseFold uses inside.
    threads.emplace_back([&in, &result] {
      result = in;
      result.caseFold(false);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const CodePointSet& result : results) {
    // Every thread must get the same closure, and that closure must include the KELVIN SIGN and
    // capital sigma folded in from k and the Greek letters.
    EXPECT_EQ(result, results[0]);
    EXPECT_TRUE(result.contains(0x212A));
    EXPECT_TRUE(result.contains(0x3A3));
  }
}

}  // namespace
}  // namespace tarnwick::cregex
