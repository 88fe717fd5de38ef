#include "vision/page/blanks.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace tarnwick::vision {

namespace {

// Between two words, a run of blank columns less wide than this share of
// the line's height is no blank (the letters of a word stand less than an
// eighth of it apart), and one this wide or wider is (word spaces are a
// quarter of it and more; letters of a monospaced face, an i in a cell as
// wide as an m, stand less than this apart). Beside a joining mark (a
// hyphen, a period, an at sign, a slash: "590526- 2860778"), a blank is
// a quarter of the line's height at least.
constexpr int kNoBlankNum = 1, kNoBlankDen = 8;
constexpr int kJoinedNum = 1, kJoinedDen = 4;
constexpr int kBlankNum = 7, kBlankDen = 20;
// Two characters of one pitch (digits of any face; every character of a
// monospaced one) stand a blank apart only where they stand 27/20 of the
// pitch apart or more, centre to centre. (A blank widens the pitch by half
// of it and more, a whole empty cell in a monospaced face; a "1" beside
// wider digits, a period beside letters, shifts it by a fifth at most.)
// The pitch of digits is known from three pairs of them or more read side
// by side within words.
constexpr int kPitchNum = 27, kPitchDen = 20;
constexpr size_t kLeastPitches = 3;
// A line is monospaced when, of the pairs of its narrow characters that
// stand less than a blank apart (8 at least), 4 in 5 or more stand within
// 3/20 of their usual distance apart, centre to centre, and so do 4 in 5 of
// those with a character of odd width in a proportional face (i, l, m...;
// 3 pairs at least). The usual distance is that of pairs without a digit,
// and pairs of two digits do not count: the digits of a proportional face
// are all one width, but not as wide as its periods. (Measured on code and
// terminal lines of 12 to 16 pixels and on the clean pages: in monospaced
// lines 9 pairs in 10 and more are regular, the engine's boxes being a
// pixel or two off, and most of those with odd widths, where the boxes of
// an m or a w are not off; in proportional faces most Latin letters are
// about as wide as each other, so large print has most of its pairs
// regular too, but two thirds or less of those with odd widths.)
// In such a line a blank is an empty cell: a cell's width of ink-free
// columns or more lies between the characters beside it, and within a word
// 3/4 of a cell at most (between two periods; between letters, half a cell
// at most). The engine's boxes of characters may be off by a cell, so a
// run of ink-free columns of 3/4 of a cell or more between characters that
// stand a blank apart by their centres is one as well.
constexpr size_t kLeastCells = 8;
constexpr size_t kLeastTelling = 3;
constexpr int kEmptyCellNum = 3, kEmptyCellDen = 4;
constexpr int kRegularNum = 4, kRegularDen = 5;
constexpr int kToleranceNum = 3, kToleranceDen = 20;

// Twice the middle column of a glyph.
int centreOf(const SpacedGlyph& g) { return g.left + g.right; }

int medianOf(std::vector<int> values) {
  const auto middle = values.begin() + static_cast<ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Whether b stands a blank apart from a (a before it) by pitch.
bool widerThanPitch(const SpacedGlyph& a, const SpacedGlyph& b, int pitch) {
  return kPitchDen * (centreOf(b) - centreOf(a)) >= kPitchNum * pitch;
}

// The usual distance between the centres of two characters read side by
// side within one word, both of the kind that counts, doubled; 0 where
// fewer than kLeastPitches pairs show it.
template <typename Counts>
int pitchOf(const std::vector<SpacedGlyph>& line, Counts counts) {
  std::vector<int> pitches;
  for (size_t k = 1; k < line.size(); ++k) {
    if (!line[k].wordStart && counts(line[k - 1]) && counts(line[k])) {
      pitches.push_back(centreOf(line[k]) - centreOf(line[k - 1]));
    }
  }
  return pitches.size() < kLeastPitches ? 0 : medianOf(std::move(pitches));
}

// The distance between the centres of two narrow characters side by side,
// doubled, where the line's narrow characters stand one pitch apart; 0
// where they do not (or too few pairs other than two digits show it).
int cellPitchOf(const std::vector<SpacedGlyph>& line) {
  std::vector<int> distances, letters, telling;
  for (size_t k = 1; k < line.size(); ++k) {
    const SpacedGlyph &a = line[k - 1], &b = line[k];
    if (a.wide || b.wide || (a.digit && b.digit)) continue;
    const int d = centreOf(b) - centreOf(a);
    if (d <= 0) continue;
    distances.push_back(d);
    if (!a.digit && !b.digit) letters.push_back(d);
    if (a.oddWidth || b.oddWidth) telling.push_back(d);
  }
  if (distances.size() < kLeastCells || letters.size() < kLeastTelling ||
      telling.size() < kLeastTelling) {
    return 0;
  }
  const int pitch = medianOf(letters);
  auto regular = [&](const std::vector<int>& pairs) {
    size_t near = 0, within = 0;
    for (const int d : pairs) {
      if (kPitchDen * d >= kPitchNum * pitch) continue;
      ++near;
      if (kToleranceDen * std::abs(d - pitch) <= kToleranceNum * pitch) ++within;
    }
    return kRegularDen * within >= kRegularNum * near;
  };
  return regular(distances) && regular(telling) ? pitch : 0;
}

}  // namespace

std::vector<bool> blanksOf(const std::vector<SpacedGlyph>& line, int height) {
  std::vector<bool> blanks(line.size(), false);
  std::vector<int> spaces;
  for (size_t k = 1; k < line.size(); ++k) {
    if (line[k].wordStart && line[k].engineBlank && line[k].gap >= 0) spaces.push_back(line[k].gap);
  }
  const int space = spaces.size() >= 2 ? medianOf(std::move(spaces)) : 0;
  const int digitPitch = pitchOf(line, [](const SpacedGlyph& g) { return g.digit; });
  const int cellPitch = cellPitchOf(line);
  // Of any characters but Hangul syllables, twice as wide as Latin letters.
  const int letterPitch = pitchOf(line, [](const SpacedGlyph& g) { return !g.wide; });
  for (size_t k = 1; k < line.size(); ++k) {
    const SpacedGlyph &a = line[k - 1], &b = line[k];
    const int gap = b.gap;
    if (cellPitch > 0 && !a.wide && !b.wide) {
      // (The pitch is doubled.)
      blanks[k] = 2 * kEmptyCellDen * gap >= kEmptyCellNum * cellPitch &&
                  (widerThanPitch(a, b, cellPitch) || 2 * gap >= cellPitch);
      continue;
    }
    const bool digits = a.digit && b.digit && digitPitch > 0;
    if (!b.wordStart) {
      // Within a word the engine read, a blank only between groups of
      // digits ("1111 1111"). (The gap between their ink says less than
      // their pitch: a "1" stands in a cell as wide as an "8".)
      blanks[k] =
          digits && widerThanPitch(a, b, digitPitch) && kBlankDen * gap >= kBlankNum * height;
      continue;
    }
    // Between words, none where their letters all but touch, or stand less
    // than a third as far apart as the line's blanks do (of which it has
    // two or more); one where they stand a word space apart.
    bool blank = b.engineBlank;
    if (gap >= 0) {
      const bool joining = a.joining || b.joining;
      if (kNoBlankDen * gap < kNoBlankNum * height || 3 * gap < space ||
          (joining && kJoinedDen * gap < kJoinedNum * height)) {
        blank = false;
      }
      if (kBlankDen * gap >= kBlankNum * height) blank = true;
    }
    if (digits && !widerThanPitch(a, b, digitPitch)) blank = false;
    // A value is never split but where the print plainly shows a word
    // space.
    if (b.joinsValue && kBlankDen * gap < kBlankNum * height && letterPitch > 0 &&
        !widerThanPitch(a, b, letterPitch)) {
      blank = false;
    }
    blanks[k] = blank;
  }
  return blanks;
}

}  // namespace tarnwick::vision
