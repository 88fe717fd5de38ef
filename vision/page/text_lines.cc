#include "vision/page/text_lines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <span>

namespace tarnwick::vision {

namespace {

// Distances in units of heights, measured on the OCR benchmark's random
// pages (bench/ocr/make-pages, the tuning seed):
// - letters, and then the pieces of line they make, are on one line when
//   they share at least half the rows of the lower one and stand at most
//   one and a half of the lower one's height apart across (of the higher
//   one's, up to twice the lower one's width, when the lower one is at
//   least twice as wide as high). Between
//   letters that keeps the parts of a syllable and a word together; between
//   pieces of line it takes in word spaces (0.6 of a line height in a
//   monospaced face), while the gutters between columns and the cells of a
//   table are 2 line heights wide and more;
// - a word of small letters and its neighbour in a thin monospaced face
//   stand farther apart than that: its word space (Nimbus Mono PS, DejaVu
//   Sans Mono and Liberation Mono at 12 to 16 px, over every pair of words
//   of shell commands and comments) is up to 1.5 heights of its small
//   letters, and 1.1 heights of its capitals (its small letters are 0.6 to
//   0.9 of the height of its words with ascenders). So two that share rows,
//   the lower one within the rows of the higher one and at most 8/9 of its
//   height (a chevron beside a title is about as high), are on one line at one
//   and a half of the higher one's height apart, up to three of the lower
//   one's, when they are of one print (their contrasts within half again
//   of each other, their grounds within 8 grey levels: a grey time in a
//   bubble, a badge beside a name are not) and their gap lines up with no
//   gutter: in two of the four bands of three of their height next to their
//   rows, two above and two below, print stands on both sides of it and
//   none across it (a table's cells 1.3 heights apart, whose rules are
//   taken out); the pieces of line so joined are measured again, four
//   rounds at most;
// - pieces of line of monospaced print stand farther apart still where a
//   run of blank cells parts its columns (`ls -l`, a comment after code,
//   "KEY=value    # note"), and those columns line up down a listing as a
//   table's do. Two pieces of one print on shared rows are on one line
//   when together they hold 8 cells with ink at least, 3 each, on one
//   grid: each letter's middle within a sixth of a pitch of its cell's
//   (on the browser pages' terminals, editors and code in Nimbus Mono PS,
//   DejaVu Sans Mono, Liberation Mono and a coding face at 11 to 24 px,
//   and the random pages' dark terminals, the pieces of one line stand
//   within 0.11 of a pitch of their grid, one at 0.14; the ink of a glyph
//   stands up to 0.12 of a pitch off its cell's middle), b's first cell a
//   whole number of cells from a's, one to four of them empty (the pages'
//   listings pad their columns with two or three blanks, code sets a
//   comment four apart), the pitch at least half the higher one's height
//   and at most all of it (a monospaced face's letters are three fifths
//   of its size wide); and their gap lines up with no gutter between print
//   of two kinds: as above, but a band counts only when the nearest pieces
//   on its two sides are not of one print (an editor's grey line numbers
//   beside its code; a listing's rows on both sides are one print). Three
//   cells each, so that each piece shows the pitch itself: a table's
//   numbers in figures all as wide ("14", "6" before "30,100",
//   right-aligned in ruled cells) stand on such a grid too;
// - a piece of letter above or below a line (the lower part of a Hangul
//   syllable, an accent) belongs to it when it overlaps it across, is at
//   most a quarter of a line height away from its box and from the bottom
//   (top) most of its letters reach (a raised asterisk of the next line of
//   a page set close stands that near the descenders of the line, and
//   farther from its print), and the two together are at
//   most 7/4 of a line height high, or twice it when the piece lies within
//   the line's columns and reaches into its rows (the lower parts of a row
//   of syllables with final consonants; two lines of text are more than
//   twice as high as one, and their boxes meet only when set solid), or
//   15/8 of the higher of the two when the two span the same columns, the
//   one at least nine tenths of the other's width, and stand at most an
//   eighth of it apart (the upper and lower halves of a word of large
//   syllables, each standing as a line; rows of labels of one width stand
//   farther apart); the line height is the higher one's, or the page's
//   (the median height of pieces of three letters or more) when that is
//   more; a piece more than twice as high as the line (a part of a picture
//   beside print) is no part of it;
// - a mark on a line's rows belongs to it when it is at most a line height
//   away across (a colon after a blank); a mark above or below it (the dot
//   of an i), when it is at most half a line height away.
constexpr int kShareNum = 1, kShareDen = 2;
constexpr int kAlikeRatio = 3;
constexpr int kSameGround = 24;
constexpr int kFlat = 2;
constexpr int kTallerRatio = 3;
constexpr int kWithinRatio = 2;
constexpr int kLowerNum = 9, kLowerDen = 8;
constexpr int kBandRatio = 3;
constexpr int kGutterRows = 2;
constexpr size_t kMostLooked = 64;
constexpr int kLineAlikeNum = 3, kLineAlikeDen = 2;
constexpr int kLineGround = 8;
constexpr int kJoinRounds = 4;
constexpr size_t kLeastColumns = 8;
constexpr size_t kLeastOfAPiece = 3;
constexpr int kFitDen = 6;
constexpr int kMostBlankCells = 4;
// The farthest two pieces of monospaced print may stand apart, in heights
// of the highest piece: kMostBlankCells empty cells and the two halves of
// the cells beside them, each at most a height wide.
constexpr int kFarthestCells = kMostBlankCells + 2;
// A glyph's ink is at most 1.07 of its cell wide (an underscore; measured
// at 100 px in the three monospaced faces above); wider than 5/4 of the
// step between cells, it is print of more than one.
constexpr int kWideNum = 5, kWideDen = 4;
constexpr int kGapNum = 3, kGapDen = 2;
constexpr int kStackGapNum = 1, kStackGapDen = 4;
constexpr int kPieceRatio = 2;
constexpr int kStackedNum = 7, kStackedDen = 4;
constexpr int kStackedWithinNum = 2, kStackedWithinDen = 1;
constexpr int kStackedAlignedNum = 15, kStackedAlignedDen = 8;
constexpr int kAlignedNum = 9, kAlignedDen = 10;
constexpr int kAlignedGap = 8;
constexpr int kMarkAcrossNum = 1, kMarkAcrossDen = 1;
constexpr int kMarkDownNum = 1, kMarkDownDen = 2;
// A line of ink less high than this many pixels (the height of small
// letters of 11-pixel print) is left out: no print so small can be read,
// and a noisy page has thousands of such lines of specks.
constexpr int kLeastHeight = 6;

// A letter's extent across, in half pixels, and its height in pixels.
struct Span {
  int left = 0;
  int right = 0;
  int height = 0;
  int middle() const { return (left + right) / 2; }
  int width() const { return right - left; }
};

class Sets {
 public:
  explicit Sets(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  size_t find(size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void join(size_t a, size_t b) { parent_[find(a)] = find(b); }

 private:
  std::vector<size_t> parent_;
};

int overlapOf(int aFrom, int aTo, int bFrom, int bTo) {
  return std::min(aTo, bTo) - std::max(aFrom, bFrom);
}

// Whether an item is a single stroke of ink: a letter, or a line of one.
bool oneStroke(const InkComponent&) { return true; }
bool oneStroke(const TextLine& l) { return l.letters.size() == 1; }

// The grounds at the ends of an item: a letter's, or a line's leftmost and
// rightmost letters'.
int groundLeftOf(const InkComponent& c) { return c.ground; }
int groundRightOf(const InkComponent& c) { return c.ground; }
int groundLeftOf(const TextLine& l) { return l.groundLeft; }
int groundRightOf(const TextLine& l) { return l.groundRight; }

// Whether two contrasts with the ground are of one print: the one at most
// kAlikeRatio times the other. What is not known is any.
bool contrastsAlike(int a, int b) {
  return a <= 0 || b <= 0 || kAlikeRatio * std::min(a, b) >= std::max(a, b);
}

// Whether two pieces of ink, a left of b (or above or below it), may be
// print of one colour on one ground: both light or both dark, on grounds of
// about one grey level where they face each other (the print in a bubble
// and the time beside it are two lines, while a line across a shadow is
// one), and the one's contrast with its ground at most three times the
// other's (the faint lines of a patterned ground are not the print on it).
// What is not known is any.
template <typename Item>
bool alike(const Item& a, const Item& b) {
  if (a.light != b.light) return false;
  const int right = groundRightOf(a), left = groundLeftOf(b);
  if (right >= 0 && left >= 0 && std::abs(right - left) > kSameGround) return false;
  return contrastsAlike(a.contrast, b.contrast);
}

// Whether two pieces of ink, a left of b, that alike tells may be of one
// print, are of one print: their contrasts with their grounds within
// kLineAlikeNum / kLineAlikeDen of each other, and their grounds where
// they face each other within kLineGround grey levels (a badge's or a
// bubble's time beside a name is print of another colour or on another
// ground). What is not known is any.
template <typename Item>
bool oneLineOfPrint(const Item& a, const Item& b) {
  const int right = groundRightOf(a), left = groundLeftOf(b);
  if (right >= 0 && left >= 0 && std::abs(right - left) > kLineGround) return false;
  return a.contrast <= 0 || b.contrast <= 0 ||
         kLineAlikeDen * std::max(a.contrast, b.contrast) <=
             kLineAlikeNum * std::min(a.contrast, b.contrast);
}

// Whether a piece of line above or below line may be print of one colour
// on one ground with it: as alike, but with its grounds within about one
// grey level of the range between the line's two ends (the line may run
// across a shadow, and the piece stand under any part of it).
bool alikeStacked(const TextLine& line, const TextLine& piece) {
  if (line.light != piece.light) return false;
  if (line.groundLeft >= 0 && line.groundRight >= 0 && piece.groundLeft >= 0 &&
      piece.groundRight >= 0) {
    const int low = std::min(line.groundLeft, line.groundRight) - kSameGround;
    const int high = std::max(line.groundLeft, line.groundRight) + kSameGround;
    if (std::max(piece.groundLeft, piece.groundRight) < low ||
        std::min(piece.groundLeft, piece.groundRight) > high) {
      return false;
    }
  }
  return contrastsAlike(line.contrast, piece.contrast);
}

int medianOf(std::vector<int> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

// The indexes of boxes ordered by their tops.
std::vector<size_t> byTopOf(const std::vector<PixelBox>& boxes) {
  std::vector<size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return boxes[a].top < boxes[b].top; });
  return order;
}

// The indexes of byTop (boxes ordered by their tops) whose boxes' tops lie
// in [from, to].
std::span<const size_t> within(const std::vector<size_t>& byTop, const std::vector<PixelBox>& boxes,
                               int from, int to) {
  const auto first = std::lower_bound(byTop.begin(), byTop.end(), from,
                                      [&](size_t i, int y) { return boxes[i].top < y; });
  const auto last =
      std::upper_bound(first, byTop.end(), to, [&](int y, size_t i) { return y < boxes[i].top; });
  return {first, last};
}

// Whether boxes a and b share at least kShareNum / kShareDen of the rows of
// the lower one.
bool sharedRows(const PixelBox& a, const PixelBox& b) {
  return kShareDen * overlapOf(a.top, a.bottom, b.top, b.bottom) >=
         kShareNum * std::min(a.height(), b.height());
}

// How near two boxes stand on one line.
enum class Reach {
  apart,  // Not on one line.
  near,   // A word space apart at most, by the measure of the lower one.
  line,   // So only by the measure of the line's print they stand in.
};

// How boxes a and b (a not right of b) stand on one line: they share rows,
// and stand a word space apart at most by the measure of the lower one (a
// shape many times as high as print beside it, as a part of a picture or a
// stamp, stands as far from it as the next column does); or of the higher
// one, when the lower one is a flat stroke (a dash, the bars of "=", the
// vowel ㅡ: one piece of ink twice as wide as high, and a third of the
// higher one's height at most), but no more than twice the stroke's width.
// The higher one is at most three times as high as the lower one (as wide,
// for a flat stroke). Farther apart, when the lower one's rows lie within
// the higher one's and it is at most kLowerDen / kLowerNum of its height (a
// word of small letters beside one with capitals or ascenders, not an icon
// beside a title of about its height), they may be a word space apart by
// the measure of the line's print: the higher one's height, up to twice
// the lower one's.
Reach reachOf(const PixelBox& a, bool aStroke, const PixelBox& b, bool bStroke) {
  const int ha = a.height(), hb = b.height();
  if (!sharedRows(a, b)) return Reach::apart;
  const PixelBox& lower = ha < hb ? a : b;
  const PixelBox& higher = ha < hb ? b : a;
  const bool flat = (ha < hb ? aStroke : bStroke) && lower.width() >= kFlat * lower.height() &&
                    kTallerRatio * lower.height() <= higher.height();
  if (kTallerRatio * (flat ? lower.width() : lower.height()) < higher.height()) return Reach::apart;
  const int gap = b.left - a.right;
  const int h = flat ? std::min(higher.height(), kFlat * lower.width()) : lower.height();
  if (kGapDen * gap <= kGapNum * h) return Reach::near;
  const bool inside = higher.top <= lower.top && lower.bottom <= higher.bottom &&
                      kLowerDen * higher.height() >= kLowerNum * lower.height();
  const int line = std::min(higher.height(), kWithinRatio * lower.height());
  return inside && kGapDen * gap <= kGapNum * line ? Reach::line : Reach::apart;
}

// Whether the gap between a and b (a left of b, on one line) lines up with
// a gutter: in kGutterRows of the four bands of rows next to theirs (each
// kBandRatio of the higher one's height deep, two above them and two below
// them), print stands on both sides of the gap's middle column, near it,
// and none across it, as down a table's or a page's columns (the word
// spaces of one line of a monospaced face above another line up now and
// then), and parts(l, r) tells of the nearest boxes l and r on its two
// sides that the gutter parts them. Only the first kMostLooked boxes of a
// band are looked at; past them, the band is taken for one with a gutter.
template <typename Parts>
bool gutterBeside(const PixelBox& a, const PixelBox& b, const std::vector<PixelBox>& boxes,
                  const std::vector<size_t>& byTop, int highest, const Parts& parts) {
  const int band = kBandRatio * std::max(a.height(), b.height());
  const int middle = (a.right + b.left) / 2;
  const int top = std::min(a.top, b.top), bottom = std::max(a.bottom, b.bottom);
  int lined = 0;
  for (int k = -2; k < 2; ++k) {
    // The band's rows: [from, to) of the boxes' middles.
    const int from = k < 0 ? top + k * band : bottom + k * band;
    const int to = from + band;
    size_t left = boxes.size(), right = boxes.size();
    bool across = false;
    size_t looked = 0;
    for (const size_t i : within(byTop, boxes, from - highest, to)) {
      const PixelBox& c = boxes[i];
      const int rowMiddle = (c.top + c.bottom) / 2;
      if (rowMiddle < from || rowMiddle >= to) continue;
      if (++looked > kMostLooked) break;
      if (c.left < middle && middle < c.right) across = true;
      if (c.right <= middle && c.right + band >= a.right &&
          (left == boxes.size() || c.right > boxes[left].right)) {
        left = i;
      }
      if (c.left >= middle && c.left - band <= b.left &&
          (right == boxes.size() || c.left < boxes[right].left)) {
        right = i;
      }
    }
    if (looked > kMostLooked ||
        (left < boxes.size() && right < boxes.size() && !across && parts(left, right))) {
      ++lined;
    }
  }
  return lined >= kGutterRows;
}

// The spans across of a piece of line's letters, in half pixels (twice
// their left and right edges), by their middles left to right.
std::vector<Span> spansOf(const TextLine& line, const std::vector<InkComponent>& letters) {
  std::vector<Span> spans;
  for (const size_t i : line.letters) {
    const PixelBox& box = letters[i].box;
    spans.push_back({2 * box.left, 2 * box.right, box.height()});
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& x, const Span& y) { return x.middle() < y.middle(); });
  return spans;
}

// The middles of the cells of a piece of monospaced print that hold ink,
// in half pixels, left to right; none when it is no such print. Letters
// whose middles stand less than unit half pixels apart stand in one cell
// (the bars of "=", a letter and its accent). A flat stroke wider than
// kWideNum / kWideDen of the median step between cells is print of several
// cells in one piece of ink ("--", "__": its middle may lie between two
// cells) and is left out; ink as wide that is not flat is no letter of
// monospaced print (a Hangul syllable beside digits as wide as each other).
struct Cells {
  std::vector<int> middles;
  size_t ofA = 0;  // How many of them are the left piece's.
};
Cells cellsOf(std::span<const Span> a, std::span<const Span> b, int unit) {
  std::vector<Span> inked;
  size_t inkedOfA = 0;
  for (const std::span<const Span> piece : {a, b}) {
    for (const Span& letter : piece) {
      if (inked.empty() || letter.middle() - inked.back().middle() >= unit) {
        inked.push_back(letter);
      } else {
        inked.back().right = std::max(inked.back().right, letter.right);
        inked.back().height = std::max(inked.back().height, letter.height);
      }
    }
    if (inkedOfA == 0) inkedOfA = inked.size();
  }
  if (inked.size() < kLeastColumns) return {};
  std::vector<int> steps;
  for (size_t i = 1; i < inked.size(); ++i) {
    steps.push_back(inked[i].middle() - inked[i - 1].middle());
  }
  const int step = medianOf(steps);
  Cells cells;
  for (size_t i = 0; i < inked.size(); ++i) {
    if (kWideDen * inked[i].width() > kWideNum * step) {
      if (inked[i].width() < 2 * kFlat * inked[i].height) return {};
      continue;
    }
    cells.middles.push_back(inked[i].middle());
    if (i < inkedOfA) ++cells.ofA;
  }
  return cells;
}

// A grid of cells that two pieces of print stand on: its pitch, and where
// each piece's first cell stands and its last cell (counted from its first).
struct Grid {
  double pitch = 0;
  std::array<double, 2> origins = {0, 0};
  double lastOfA = 0;
  double worst = 0;  // The farthest a cell's middle stands from its place.
};

// The grid that fits the middles of the cells of two pieces best (least
// squares, one pitch and an origin for each piece), each piece's cells
// numbered by the steps between them in units of the pitch: twice, the
// first time of their median step. No pitch when it cannot be measured.
Grid gridOf(const Cells& cells) {
  const std::span<const int> all(cells.middles);
  const std::array<std::span<const int>, 2> pieces = {all.first(cells.ofA), all.subspan(cells.ofA)};
  std::vector<int> steps;
  for (const std::span<const int> piece : pieces) {
    for (size_t i = 1; i < piece.size(); ++i) steps.push_back(piece[i] - piece[i - 1]);
  }
  if (steps.empty()) return {};
  Grid grid;
  grid.pitch = medianOf(steps);
  std::array<std::vector<double>, 2> numbers;
  for (int fit = 0; fit < 2; ++fit) {
    double cross = 0, squares = 0;
    std::array<double, 2> meanNumbers = {0, 0}, meanMiddles = {0, 0};
    for (size_t p = 0; p < 2; ++p) {
      const std::span<const int> piece = pieces[p];
      std::vector<double>& number = numbers[p];
      number.assign(piece.size(), 0);
      for (size_t i = 1; i < piece.size(); ++i) {
        number[i] =
            number[i - 1] + std::max(1.0, std::round((piece[i] - piece[i - 1]) / grid.pitch));
      }
      for (size_t i = 0; i < piece.size(); ++i) {
        meanNumbers[p] += number[i], meanMiddles[p] += piece[i];
      }
      meanNumbers[p] /= static_cast<double>(piece.size());
      meanMiddles[p] /= static_cast<double>(piece.size());
      for (size_t i = 0; i < piece.size(); ++i) {
        cross += (number[i] - meanNumbers[p]) * (piece[i] - meanMiddles[p]);
        squares += (number[i] - meanNumbers[p]) * (number[i] - meanNumbers[p]);
      }
    }
    if (squares <= 0 || cross <= 0) return {};
    grid.pitch = cross / squares;
    for (size_t p = 0; p < 2; ++p) grid.origins[p] = meanMiddles[p] - grid.pitch * meanNumbers[p];
  }
  for (size_t p = 0; p < 2; ++p) {
    for (size_t i = 0; i < pieces[p].size(); ++i) {
      grid.worst = std::max(grid.worst,
                            std::abs(pieces[p][i] - grid.origins[p] - grid.pitch * numbers[p][i]));
    }
  }
  grid.lastOfA = numbers[0].back();
  return grid;
}

// Whether the gap between two pieces of line, a left of b (of the given
// letter spans, lower and higher the heights of the lower and the higher
// one), is a run of a few blank cells of one monospaced print: together
// they hold kLeastColumns cells with ink at least (cellsOf, letters whose
// middles stand less than half the lower one's height apart in one),
// kLeastOfAPiece each; on the grid that fits them best, each cell's
// middle, and b's first cell, stand within 1/kFitDen of a pitch of a
// cell's place (b's a whole number of cells from a's); the pitch is that
// of print of their height (a monospaced face's letters are three fifths
// of its size wide, its line with ascenders three quarters of it high:
// the pitch is at most the higher one's height, at least half of it; the
// grid is in half pixels); and one to kMostBlankCells cells stand empty
// between them.
bool blankCellsBetween(std::span<const Span> a, std::span<const Span> b, int lower, int higher) {
  const Cells cells = cellsOf(a, b, lower);
  if (cells.middles.size() < kLeastColumns || cells.ofA < kLeastOfAPiece ||
      cells.middles.size() - cells.ofA < kLeastOfAPiece) {
    return false;
  }
  const Grid grid = gridOf(cells);
  if (grid.pitch < higher || grid.pitch > 2 * higher) return false;
  const double apart = (grid.origins[1] - grid.origins[0]) / grid.pitch;
  const double whole = std::round(apart);
  const double worst = std::max(grid.worst, std::abs(apart - whole) * grid.pitch);
  const double blanks = whole - grid.lastOfA - 1;
  return kFitDen * worst <= grid.pitch && blanks >= 1 && blanks <= kMostBlankCells;
}

// Groups the items (letters or pieces of line: a box, light or dark) that
// stand on one line with another, directly or through others: the groups'
// members, in no order. Items that stand a word space apart only by the
// measure of the line's print join when they are of one print
// (oneLineOfPrint) and their gap lines up with no gutter. Items of one
// print farther apart on shared rows, at most farthest times the highest
// item's height, join when cellsApart(i, j) tells so of items i and j (i
// left of j).
template <typename Item, typename CellsApart>
std::vector<std::vector<size_t>> linked(const std::vector<Item>& items, int farthestRatio,
                                        const CellsApart& cellsApart) {
  std::vector<PixelBox> boxes;
  for (const Item& item : items) boxes.push_back(item.box);
  std::vector<size_t> byLeft(boxes.size());
  std::iota(byLeft.begin(), byLeft.end(), 0);
  std::sort(byLeft.begin(), byLeft.end(),
            [&](size_t a, size_t b) { return boxes[a].left < boxes[b].left; });
  const std::vector<size_t> byTop = byTopOf(boxes);
  int highest = 0;
  for (const PixelBox& b : boxes) highest = std::max(highest, b.height());
  const int farthest = std::max(kGapNum * highest / kGapDen, farthestRatio * highest);
  Sets sets(boxes.size());
  for (size_t i = 0; i < byLeft.size(); ++i) {
    const Item& x = items[byLeft[i]];
    const PixelBox& a = boxes[byLeft[i]];
    for (size_t j = i + 1; j < byLeft.size(); ++j) {
      const Item& y = items[byLeft[j]];
      const PixelBox& b = boxes[byLeft[j]];
      if (b.left > a.right + farthest) break;
      if (!alike(x, y)) continue;
      const Reach reach = reachOf(a, oneStroke(x), b, oneStroke(y));
      const auto any = [](size_t, size_t) { return true; };
      const auto otherPrint = [&](size_t l, size_t r) {
        return !oneLineOfPrint(items[l], items[r]);
      };
      if (reach == Reach::near ||
          (reach == Reach::line && oneLineOfPrint(x, y) &&
           !gutterBeside(a, b, boxes, byTop, highest, any)) ||
          (reach == Reach::apart && a.right < b.left && sharedRows(a, b) && oneLineOfPrint(x, y) &&
           cellsApart(byLeft[i], byLeft[j]) &&
           !gutterBeside(a, b, boxes, byTop, highest, otherPrint))) {
        sets.join(byLeft[i], byLeft[j]);
      }
    }
  }
  std::vector<std::vector<size_t>> groups;
  std::vector<size_t> groupOf(boxes.size(), boxes.size());
  for (const size_t i : byLeft) {
    const size_t root = sets.find(i);
    if (groupOf[root] == boxes.size()) {
      groupOf[root] = groups.size();
      groups.emplace_back();
    }
    groups[groupOf[root]].push_back(i);
  }
  return groups;
}

void absorb(TextLine& into, TextLine& from) {
  if (from.box.left < into.box.left) into.groundLeft = from.groundLeft;
  if (from.box.right > into.box.right) into.groundRight = from.groundRight;
  into.box = into.box.unitedWith(from.box);
  into.letters.insert(into.letters.end(), from.letters.begin(), from.letters.end());
  into.marks.insert(into.marks.end(), from.marks.begin(), from.marks.end());
  from.letters.clear();
  from.marks.clear();
  from.box = {};
}

// The median height of the lines of three letters or more; of all lines
// when there are none.
int typicalHeight(const std::vector<TextLine>& lines) {
  std::vector<int> heights;
  for (const TextLine& line : lines) {
    if (line.letters.size() >= 3) heights.push_back(line.box.height());
  }
  if (heights.empty()) {
    for (const TextLine& line : lines) heights.push_back(line.box.height());
  }
  if (heights.empty()) return 1;
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  return heights[heights.size() / 2];
}

// The boxes of lines as they stand, in order of their tops, and the
// highest of them (at least least).
struct Standing {
  std::vector<PixelBox> boxes;
  std::vector<size_t> byTop;
  int highest = 0;
};
Standing standingOf(const std::vector<TextLine>& lines, int least) {
  Standing s;
  s.highest = least;
  for (const TextLine& line : lines) {
    s.boxes.push_back(line.box);
    s.highest = std::max(s.highest, line.box.height());
  }
  s.byTop = byTopOf(s.boxes);
  return s;
}

// Whether a mark on the rows of line, across away from it, belongs to it:
// at most a line height away (a colon after a blank), a quarter of it on a
// noisy page (punctuation next to its word, not the noise around).
bool nearAcross(const PixelBox& line, int across, bool noisy) {
  return noisy ? 4 * across <= line.height()
               : kMarkAcrossDen * across <= kMarkAcrossNum * line.height();
}

// How far piece stands below (above) line's print: from the bottom (top)
// that most of line's letters reach, which is the box's, or above (below)
// it where a few letters reach farther (descenders, brackets); a letter of
// the next line of a page set close stands a descender's gap from the
// line's box and a line's leading from its print.
int gapFromPrint(const TextLine& line, const TextLine& piece,
                 const std::vector<InkComponent>& letters) {
  std::vector<int> edges;
  const bool below = piece.box.top >= line.box.bottom;
  for (const size_t i : line.letters) {
    edges.push_back(below ? letters[i].box.bottom : -letters[i].box.top);
  }
  const int edge = medianOf(std::move(edges));
  return below ? piece.box.top - edge : -edge - piece.box.bottom;
}

// Joins to each line the pieces above and below it that belong to it.
void joinStackedPieces(std::vector<TextLine>& lines, const std::vector<InkComponent>& letters) {
  const int typical = typicalHeight(lines);
  // Each piece is measured against the lines as they stood before any took
  // anything in, so that no line grows into the next one piece by piece;
  // the pieces and the lines they belong to are joined at the end. Two
  // lines together are higher than a line may grow, so only the lines that
  // stand within four line heights of a piece can take it in.
  const Standing standing = standingOf(lines, typical);
  const std::vector<PixelBox>& stood = standing.boxes;
  const std::vector<size_t>& byTop = standing.byTop;
  const int highest = standing.highest;
  Sets sets(lines.size());
  for (size_t p = 0; p < lines.size(); ++p) {
    const PixelBox& piece = stood[p];
    size_t best = lines.size();
    int bestGap = 0;
    for (const size_t i :
         within(byTop, stood, piece.top - 4 * highest, piece.bottom + 4 * highest)) {
      const PixelBox& line = stood[i];
      if (i == p || !alikeStacked(lines[i], lines[p])) continue;
      if (overlapOf(line.left, line.right, piece.left, piece.right) <= 0) continue;
      if (piece.height() > kPieceRatio * line.height()) continue;
      const int higher = std::max({line.height(), piece.height(), typical});
      const int gap = std::max(line.top - piece.bottom, piece.top - line.bottom);
      if (kStackGapDen * gap > kStackGapNum * higher) continue;
      const int high = line.unitedWith(piece).height();
      const bool within = line.left <= piece.left && piece.right <= line.right && gap < 0;
      const int taller = std::max(line.height(), piece.height());
      const bool aligned =
          kAlignedDen * overlapOf(line.left, line.right, piece.left, piece.right) >=
              kAlignedNum * std::max(line.width(), piece.width()) &&
          kAlignedGap * gap <= taller;
      const bool fits =
          within ? kStackedWithinDen * high <= kStackedWithinNum * higher
                 : kStackedDen * high <= kStackedNum * higher ||
                       (aligned && kStackedAlignedDen * high <= kStackedAlignedNum * taller);
      if (!fits) continue;
      if (gap >= 0 &&
          kStackGapDen * gapFromPrint(lines[i], lines[p], letters) > kStackGapNum * higher)
        continue;
      if (best == lines.size() || gap < bestGap) best = i, bestGap = gap;
    }
    if (best < lines.size()) sets.join(p, best);
  }
  for (size_t p = 0; p < lines.size(); ++p) {
    const size_t root = sets.find(p);
    if (root != p) absorb(lines[root], lines[p]);
  }
  std::erase_if(lines, [](const TextLine& line) { return line.letters.empty(); });
}

// Gives each mark not yet taken to the nearest line it is close enough to,
// as the lines stand before any is given. First only marks on a line's rows
// (punctuation between words, which may bridge a wide blank), widening its
// box across only, so that its rows stay those of its letters while pieces
// of line are joined; then the rest, above and below lines too, widening
// their boxes as they are. On a noisy page marks are mostly noise: only
// those on a line's rows within a quarter of its height of it (punctuation
// next to its word) are given.
enum class MarkPass { onRows, all };
void attachMarks(std::vector<TextLine>& lines, const std::vector<InkComponent>& marks,
                 std::vector<bool>& taken, MarkPass pass, bool noisy) {
  // Measured from the lines as they were, so that marks do not reach one
  // another along a line; only lines whose rows reach within half a line
  // height of the mark's are looked at.
  const Standing standing = standingOf(lines, 0);
  const std::vector<PixelBox>& boxes = standing.boxes;
  const std::vector<size_t>& byTop = standing.byTop;
  const int highest = standing.highest;
  for (size_t m = 0; m < marks.size(); ++m) {
    if (taken[m]) continue;
    const PixelBox& mark = marks[m].box;
    size_t best = lines.size();
    int bestDistance = 0;
    for (const size_t i : within(byTop, boxes, mark.top - 2 * highest, mark.bottom + highest)) {
      const PixelBox& line = boxes[i];
      if (lines[i].light != marks[m].light) continue;
      const int across = std::max({0, line.left - mark.right, mark.left - line.right});
      const int down = std::max({0, line.top - mark.bottom, mark.top - line.bottom});
      const int middle = (mark.top + mark.bottom) / 2;
      const bool onRows = middle >= line.top && middle < line.bottom;
      const bool near = onRows ? nearAcross(line, across, noisy)
                               : pass == MarkPass::all && !noisy && across == 0 &&
                                     kMarkDownDen * down <= kMarkDownNum * line.height();
      const int distance = std::max(across, down);
      if (near && (best == lines.size() || distance < bestDistance)) {
        best = i, bestDistance = distance;
      }
    }
    if (best == lines.size()) continue;
    taken[m] = true;
    TextLine& line = lines[best];
    line.marks.push_back(m);
    if (pass == MarkPass::onRows) {
      line.box.left = std::min(line.box.left, mark.left);
      line.box.right = std::max(line.box.right, mark.right);
    } else {
      line.box = line.box.unitedWith(mark);
    }
  }
}

// Gives each line too low to be read on its own that is no wider than
// high (a period or a dot taken for a letter where the page's print is
// small) to the line whose rows it stands on, as a mark on them would be.
void attachDots(std::vector<TextLine>& lines, bool noisy) {
  const Standing standing = standingOf(lines, 0);
  const std::vector<PixelBox>& boxes = standing.boxes;
  for (size_t d = 0; d < lines.size(); ++d) {
    const PixelBox& dot = boxes[d];
    if (dot.height() >= kLeastHeight || dot.width() > dot.height()) continue;
    size_t best = lines.size();
    int bestAcross = 0;
    for (const size_t i :
         within(standing.byTop, boxes, dot.top - standing.highest, dot.bottom + standing.highest)) {
      const PixelBox& line = boxes[i];
      if (line.height() < kLeastHeight || lines[i].light != lines[d].light) continue;
      const int middle = (dot.top + dot.bottom) / 2;
      if (middle < line.top || middle >= line.bottom) continue;
      const int across = std::max({0, line.left - dot.right, dot.left - line.right});
      if (nearAcross(line, across, noisy) && (best == lines.size() || across < bestAcross)) {
        best = i, bestAcross = across;
      }
    }
    if (best < lines.size()) absorb(lines[best], lines[d]);
  }
  std::erase_if(lines, [](const TextLine& line) { return line.letters.empty(); });
}

// Joins the pieces of line that stand on one line. A line so joined is
// measured again as a whole: a word of small letters that stood too far
// from the next one of its line for their own height is within reach of
// the line's print once a word with capitals or ascenders beside it has
// joined it. Pieces of monospaced print join across a run of a few blank
// cells (blankCellsBetween). Each round joins lines, so the rounds are
// few; past kJoinRounds the lines stand as they are.
std::vector<TextLine> joinPieces(std::vector<TextLine> pieces,
                                 const std::vector<InkComponent>& letters) {
  for (int round = 0; round < kJoinRounds; ++round) {
    std::vector<std::vector<Span>> spans;
    for (const TextLine& piece : pieces) spans.push_back(spansOf(piece, letters));
    const auto cellsApart = [&](size_t i, size_t j) {
      const PixelBox& a = pieces[i].box;
      const PixelBox& b = pieces[j].box;
      return blankCellsBetween(spans[i], spans[j], std::min(a.height(), b.height()),
                               std::max(a.height(), b.height()));
    };
    std::vector<TextLine> lines;
    for (const std::vector<size_t>& group : linked(pieces, kFarthestCells, cellsApart)) {
      TextLine line = std::move(pieces[group.front()]);
      for (size_t k = 1; k < group.size(); ++k) absorb(line, pieces[group[k]]);
      lines.push_back(std::move(line));
    }
    const bool joined = lines.size() < pieces.size();
    pieces = std::move(lines);
    if (!joined) break;
  }
  return pieces;
}

}  // namespace

std::vector<TextLine> findTextLines(const std::vector<InkComponent>& letters,
                                    const std::vector<InkComponent>& marks, bool noisy) {
  std::vector<TextLine> lines;
  for (const std::vector<size_t>& group :
       linked(letters, 0, [](size_t, size_t) { return false; })) {
    TextLine line;
    line.light = letters[group.front()].light;
    std::vector<int> contrasts;
    for (const size_t i : group) {
      line.letters.push_back(i);
      line.box = line.box.unitedWith(letters[i].box);
      contrasts.push_back(letters[i].contrast);
    }
    line.contrast = medianOf(contrasts);
    // The group is in order of the letters' left edges.
    line.groundLeft = letters[group.front()].ground;
    line.groundRight = letters[group.back()].ground;
    lines.push_back(std::move(line));
  }
  joinStackedPieces(lines, letters);
  attachDots(lines, noisy);
  std::vector<bool> taken(marks.size(), false);
  attachMarks(lines, marks, taken, MarkPass::onRows, noisy);
  lines = joinPieces(std::move(lines), letters);
  attachMarks(lines, marks, taken, MarkPass::all, noisy);
  for (TextLine& line : lines) {
    for (const size_t m : line.marks) line.box = line.box.unitedWith(marks[m].box);
  }
  std::erase_if(lines, [](const TextLine& line) { return line.box.height() < kLeastHeight; });
  for (TextLine& line : lines) {
    std::sort(line.letters.begin(), line.letters.end(),
              [&](size_t a, size_t b) { return letters[a].box.left < letters[b].box.left; });
  }
  std::sort(lines.begin(), lines.end(), [](const TextLine& a, const TextLine& b) {
    return a.box.top != b.box.top ? a.box.top < b.box.top : a.box.left < b.box.left;
  });
  return lines;
}

}  // namespace tarnwick::vision
