#include "vision/page/page_reader.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <limits>
#include <numeric>

#include "vision/page/ink.h"
#include "vision/page/ink_maps.h"
#include "vision/page/reading_order.h"
#include "vision/page/rule_kept_reading.h"
#include "vision/page/text_lines.h"
#include "vision/page/turn.h"
#include "vision/pix.h"

namespace tarnwick::vision {

namespace {

// Around a line read on its own, in sixteenths of its height: the pixels
// beyond its ink box that are cut out with it, and the white margin set
// around it.
constexpr int kPad = 2;
constexpr int kMargin = 8;

// The picture of line alone: its part of the page (8 bits a pixel), dark on
// white whatever its polarity and ground, with nothing but its own ink and
// what is close around it (and the lone rules there, underlines, where
// keepLoneRules), framed in white.
struct OwnedPicture {
  PixPtr pix;
  LinePicture placed;
};

// The grey level of line's ink: the level that a twentieth of its pixels
// (kInkShare hundredths) are darker (lighter) than, in grey.
constexpr int kInkShare = 5;
int inkLevelOf(const InkMaps& maps, const PageInk& ink, const TextLine& line) {
  const PixPtr mask = ink.maskOf(line.box, line.letters, line.marks);
  if (!mask) return line.light ? 255 : 0;
  GreyLevels levels;
  const l_uint32* data = pixGetData(maps.grey.get());
  const int wpl = pixGetWpl(maps.grey.get());
  const l_uint32* own = pixGetData(mask.get());
  const int ownWpl = pixGetWpl(mask.get());
  for (int y = 0; y < line.box.height(); ++y) {
    const l_uint32* row = data + static_cast<ptrdiff_t>(line.box.top + y) * wpl;
    const l_uint32* ownRow = own + static_cast<ptrdiff_t>(y) * ownWpl;
    for (int x = 0; x < line.box.width(); ++x) {
      if (GET_DATA_BIT(ownRow, x) != 0) levels.add(GET_DATA_BYTE(row, line.box.left + x));
    }
  }
  const int level = levels.reached(kInkShare, line.light);
  return level >= 0 ? level : (line.light ? 255 : 0);
}

// The ground under each column of area (of the page) that line's letters
// stand on: that of the letters over the column, or the nearest one's
// beside it; where letters of several grounds overlap, the one farthest
// from the ink. -1 where none is known.
std::vector<int> groundsUnder(const PageInk& ink, const TextLine& line, const PixelBox& area) {
  const size_t width = static_cast<size_t>(area.width());
  std::vector<int> grounds(width, -1);
  for (const size_t i : line.letters) {
    const InkComponent& letter = ink.letters()[i];
    if (letter.ground < 0) continue;
    const int from = std::max(letter.box.left, area.left) - area.left;
    const int to = std::min(letter.box.right, area.right) - area.left;
    for (int x = from; x < to; ++x) {
      int& g = grounds[static_cast<size_t>(x)];
      g = g < 0 ? letter.ground
                : (line.light ? std::min(g, letter.ground) : std::max(g, letter.ground));
    }
  }
  // The columns between and beside letters take the nearest letter's.
  std::vector<int> distance(width, std::numeric_limits<int>::max());
  std::vector<int> nearest = grounds;
  for (int pass = 0; pass < 2; ++pass) {
    int last = -1, lastAt = 0;
    for (size_t k = 0; k < width; ++k) {
      const size_t x = pass == 0 ? k : width - 1 - k;
      if (grounds[x] >= 0) {
        last = grounds[x], lastAt = static_cast<int>(k), distance[x] = 0;
      } else if (last >= 0 && static_cast<int>(k) - lastAt < distance[x]) {
        distance[x] = static_cast<int>(k) - lastAt;
        nearest[x] = last;
      }
    }
  }
  return nearest;
}

OwnedPicture pictureOf(const InkMaps& maps, const PageInk& ink, const TextLine& line,
                       bool keepLoneRules) {
  Pix* const grey = maps.grey.get();
  const int h = std::max(1, line.box.height());
  const int pad = std::max(1, kPad * h / 16);
  const PixelBox area{std::max(0, line.box.left - pad), std::max(0, line.box.top - pad),
                      std::min(static_cast<int>(pixGetWidth(grey)), line.box.right + pad),
                      std::min(static_cast<int>(pixGetHeight(grey)), line.box.bottom + pad)};
  const BoxPtr clip(boxCreate(area.left, area.top, area.width(), area.height()));
  PixPtr part(pixClipRectangle(grey, clip.get(), nullptr));
  if (!part) return {};
  // Each pixel as far from the ink's level as its ground is: the ground
  // white, the ink black, whatever the light and the colours.
  const int level = inkLevelOf(maps, ink, line);
  // The grounds the line's own letters stand on bound the page's, column by
  // column: print in a bubble, on a button or in a shaded cell stands on a
  // ground nearer its ink than the page's ground around it, which the
  // page's grounds, measured over a span wider than the bubble, miss.
  const std::vector<int> standsOn = groundsUnder(ink, line, area);
  {
    l_uint32* data = pixGetData(part.get());
    const int wpl = pixGetWpl(part.get());
    for (int y = 0; y < area.height(); ++y) {
      l_uint32* row = data + static_cast<ptrdiff_t>(y) * wpl;
      for (int x = 0; x < area.width(); ++x) {
        const int g = static_cast<int>(GET_DATA_BYTE(row, x));
        int b = maps.groundAt(area.left + x, area.top + y, line.light);
        const int own = standsOn[static_cast<size_t>(x)];
        if (own >= 0) b = line.light ? std::max(b, own) : std::min(b, own);
        // The share of the way from the ink's level to the ground.
        const int from = line.light ? level - g : g - level;
        const int span = line.light ? level - b : b - level;
        const int v = span <= 0 ? 255 : std::clamp(255 * from / span, 0, 255);
        SET_DATA_BYTE(row, x, static_cast<l_uint32>(v));
      }
    }
  }
  // The ink of the page's other lines and shapes of the line's polarity
  // is whitened, with its blurred edge; what is not marked as ink (the
  // faint strokes of small print) is kept.
  const PixPtr own = ink.maskOf(area, line.letters, line.marks);
  const PixPtr all = ink.allOf(area, line.light);
  if (own && all) {
    PixPtr foreign(pixSubtract(nullptr, all.get(), own.get()));
    if (foreign) foreign.reset(pixDilateBrick(nullptr, foreign.get(), 3, 3));
    if (foreign && keepLoneRules) {
      const PixPtr rules = ink.loneRulesOf(area, line.light);
      const PixPtr edges(rules ? pixDilateBrick(nullptr, rules.get(), 3, 3) : nullptr);
      if (edges) pixSubtract(foreign.get(), foreign.get(), edges.get());
    }
    if (foreign) {
      pixSubtract(foreign.get(), foreign.get(), own.get());
      pixSetMasked(part.get(), foreign.get(), 255);
    }
  }
  // Specks of noise close to the letters are cleared: a 3 × 3 median keeps
  // strokes two pixels wide and more.
  if (ink.noisy()) part.reset(pixRankFilterGray(part.get(), 3, 3, 0.5));
  if (!part) return {};
  const int margin = std::max(4, kMargin * h / 16);
  PixPtr framed(pixAddBorderGeneral(part.get(), margin, margin, margin, margin, 255));
  if (!framed) return {};
  Pix* const pix = framed.get();
  return {std::move(framed), {pix, area.left - margin, area.top - margin}};
}

// Whether line's print touches a lone rule (an underline under it).
bool touchesLoneRule(const PageInk& ink, const TextLine& line) {
  const PixelBox area{line.box.left - 1, line.box.top - 1, line.box.right + 1, line.box.bottom + 1};
  const PixPtr rules = ink.loneRulesOf(area, line.light);
  l_int32 none = 1;
  if (!rules || pixZero(rules.get(), &none) != 0 || none != 0) return false;
  const PixPtr own = ink.maskOf(area, line.letters, line.marks);
  if (!own) return false;
  const PixPtr near(pixDilateBrick(nullptr, own.get(), 3, 3));
  if (!near) return false;
  pixAnd(near.get(), near.get(), rules.get());
  l_int32 empty = 1;
  return pixZero(near.get(), &empty) == 0 && empty == 0;
}

// A line of one letter more than this many times the page's scale high is
// a lone shape; one less than kSpeckNum / kSpeckDen of it high and wide is
// a speck.
constexpr int kLoneShape = 3;
constexpr int kSpeckNum = 1, kSpeckDen = 2;

// Whether line, found in ink, may be printed text rather than part of a
// picture: its box is at most three times as high as its highest letter (a
// cluster of blobs of a picture is not), and it is no lone shape many
// times the height of the page's print (a blob of a picture, an icon) nor
// a lone speck far smaller than it (noise).
bool mayBeText(const TextLine& line, const PageInk& ink) {
  int highest = 0;
  for (const size_t i : line.letters) highest = std::max(highest, ink.letters()[i].box.height());
  if (line.letters.size() == 1) {
    const PixelBox& only = ink.letters()[line.letters.front()].box;
    if (highest > kLoneShape * ink.scale()) return false;
    if (kSpeckDen * std::max(only.width(), only.height()) < kSpeckNum * ink.scale()) return false;
  }
  return line.box.height() <= 3 * highest;
}

// Past this many lines, only this many, those of the most letters, are
// read: no page of text has so many (a page of small print has a few
// hundred), while a picture of noise may have tens of thousands, which
// would take minutes to read.
constexpr size_t kMostLines = 2000;

}  // namespace

std::optional<std::vector<ReadLine>> readPage(LineReader& reader, Pix* page) {
  std::optional<InkMaps> maps = inkMapsOf(greyOf(page));
  if (!maps) return std::nullopt;
  std::optional<PageInk> ink(*maps);
  // A page turned askew is read turned upright, its boxes turned back.
  std::optional<Turn> turn;
  {
    const PixelBox whole{0, 0, static_cast<int>(pixGetWidth(page)),
                         static_cast<int>(pixGetHeight(page))};
    const PixPtr print = ink->printOf(whole);
    if (const double skew = skewOf(print.get()); skew != 0) {
      turn.emplace(maps->grey.get(), skew);
      std::optional<InkMaps> upright =
          turn->turned() ? inkMapsOf(PixPtr(pixClone(turn->turned()))) : std::nullopt;
      if (upright) {
        maps = std::move(upright);
        ink.emplace(*maps);
      } else {
        turn.reset();
      }
    }
  }
  std::vector<TextLine> found = findTextLines(ink->letters(), ink->marks(), ink->noisy());
  std::erase_if(found, [&](const TextLine& line) { return !mayBeText(line, *ink); });
  if (found.size() > kMostLines) {
    std::stable_sort(found.begin(), found.end(), [](const TextLine& a, const TextLine& b) {
      return a.letters.size() > b.letters.size();
    });
    found.resize(kMostLines);
  }
  std::vector<ReadLine> lines;
  for (const TextLine& line : found) {
    const OwnedPicture picture = pictureOf(*maps, *ink, line, false);
    if (!picture.pix) continue;
    std::vector<PixelBox> pieces;
    for (const size_t i : line.letters) pieces.push_back(ink->letters()[i].box);
    std::optional<ReadLine> read = reader.read(picture.placed, line.box, pieces);
    if (!read) continue;
    // Print on an underline is read again with the rule kept under it, for
    // the strokes drawn on the rule that went with it (rule_kept_reading.h).
    if (touchesLoneRule(*ink, line)) {
      const OwnedPicture ruled = pictureOf(*maps, *ink, line, true);
      std::optional<ReadLine> kept =
          ruled.pix ? reader.read(ruled.placed, line.box, pieces) : std::nullopt;
      if (kept) read = withStrokesOnRule(std::move(*read), *kept);
    }
    read->box = line.box;
    lines.push_back(std::move(*read));
  }
  std::vector<PixelBox> boxes;
  for (const ReadLine& line : lines) boxes.push_back(line.box);
  std::vector<ReadLine> ordered;
  for (const size_t i : readingOrder(boxes)) ordered.push_back(std::move(lines[i]));
  if (turn) {
    for (ReadLine& line : ordered) {
      line.box = turn->back(line.box);
      for (RecognizedText::Glyph& g : line.glyphs) {
        const PixelBox box = turn->back({g.left, g.top, g.right, g.bottom});
        g.left = box.left, g.top = box.top, g.right = box.right, g.bottom = box.bottom;
      }
    }
  }
  return ordered;
}

}  // namespace tarnwick::vision
