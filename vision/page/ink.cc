#include "vision/page/ink.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "vision/page/rules.h"

namespace tarnwick::vision {

namespace {

// What counts as text-like, in units of the page's median component height
// h (measured on the test pages and the OCR benchmark's pages):
// - a mark is at most h / 3 in both directions: the dots of punctuation,
//   or noise;
// - a rule is ten times longer than it is thick, longer than 4 h and no
//   thicker than h: table lines, underlines, borders (a hyphen or the
//   Hangul vowel ㅡ is shorter);
// - a large shape is taller than 12 h or wider than 40 h: pictures, filled
//   bars; headlines at ten times the size of the body stay in.
constexpr int kMarkDivisor = 3;
constexpr int kRuleRatio = 10;
constexpr int kRuleLength = 4;
// The rules of a soft-edged table make at least this many hundredths of its
// ink; a picture's straight edges, fewer.
constexpr int kTableRuled = 20;
constexpr int kLargeHeight = 12;
constexpr int kLargeWidth = 40;
// Components shorter than this many pixels are left out of the median,
// so that noise does not set the scale.
constexpr int kMedianFloor = 4;
// Ink stands out from its ground when its mean grey level is this many
// levels darker (lighter) than the median level around it: half of the
// least contrast of print (ink_maps.cc). The ground is what most pixels
// around a piece are, along its line: the piece's box widened by twice its
// height on either side and half its height above and below.
constexpr int kStandOut = 32;
constexpr int kAroundAcross = 2;
constexpr int kAroundDownNum = 1, kAroundDownDen = 2;
// A letter more than this many times as high as the page's scale is
// checked for the soft edge of a picture's shapes (see soft).
constexpr int kBig = 3;
constexpr int kSharpNum = 1, kSharpDen = 1;
constexpr int kMiddleShare = 100;
// The ground right around a piece is what lies within this many pixels of
// its box.
constexpr int kRing = 2;
// The ground is the level that this many hundredths of the ring reach from
// the ground's side.
constexpr int kGroundShare = 25;
// A piece at least kTall times as high as the page's scale is a crescent
// when more than this many thousandths of what lies right around its
// outline is as dark (light) as its ink (see inkBeyondOf); print has its
// ground all around, and a large letter no more than a third of its
// outline near other strokes.
constexpr int kTall = 2;
constexpr int kCrescent = 370;
// A solid shape is no more than twice as long as wide, fills at least
// three quarters of its box and is thick throughout: a square a
// kSolidCore-th of its lesser side wide lies within it (the strokes of the
// boldest print are a fifth of its height wide at most).
constexpr int kSquarish = 2;
constexpr int kSolidNum = 3, kSolidDen = 4;
constexpr int kSolidCore = 2;
// A hole at least a kCutOut-th as wide and high as a shape is a glyph cut
// out of an icon; the counters of bold print that fills three quarters of
// its box are smaller, one way at least.
constexpr int kCutOut = 3;
// A counter lies in a letter of at most kMostCounters holes, at most
// kCounterRatio times as wide and high as it, and its core is within
// kSameGround grey levels of the ground around the letter.
constexpr int kMostCounters = 3;
constexpr int kCounterRatio = 3;
constexpr int kSameGround = 24;
// A piece's core is the level that this many hundredths of its pixels
// reach away from its ground: the counter of bold print 16 to 30 pixels
// high, two to six pixels across, is blurred at its edge by 30 levels on
// the mean and none at its core.
constexpr int kCoreShare = 25;
// A piece less than half as high as the letter it lies in, within a
// kCounterEdge-th of the letter's height of its top or bottom, is bounded
// there by a stroke: a counter, at any size (of a bold a or e, the ㅂ of
// 보). Print in a button or an avatar's initial, less than half as high as
// it and centred in it, lies farther in.
constexpr int kCounterEdge = 4;
// A shape holds print of its own polarity only when it is at least
// kHolderWidth times the page's scale wide; the print is the few
// hundredths of its pixels (kFew at least) that lie far beyond its level.
constexpr int kHolderWidth = 4;
constexpr int kFew = 3;
// The most pixels sampled for a median or a mean; larger areas are
// sampled on a grid.
constexpr int64_t kSamples = 4096;

enum class Shape { letter, mark, rule, large };

Shape shapeOf(int w, int h, int scale) {
  if (std::max(w, h) * kMarkDivisor <= scale) return Shape::mark;
  if (w >= kRuleRatio * h && w > kRuleLength * scale && h <= scale) return Shape::rule;
  if (h >= kRuleRatio * w && h > kRuleLength * scale && w <= scale) return Shape::rule;
  if (h > kLargeHeight * scale || w > kLargeWidth * scale) return Shape::large;
  return Shape::letter;
}

// The step of a grid that samples at most kSamples of w × h pixels.
int stepFor(int w, int h) {
  const int64_t area = static_cast<int64_t>(w) * h;
  if (area <= kSamples) return 1;
  return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(area) / kSamples)));
}

// A connected piece of one of the maps, with what is known of it.
struct Candidate {
  InkComponent ink;
  PixPtr image;  // Its pixels, in its box.
  bool standsOut = false;
  Shape shape = Shape::letter;
  bool soft = false;      // Soft-edged: a shape of a picture.
  bool loneRule = false;  // One rule alone, taken out of the print it touched.
  int groundLevel = 0;    // The median grey level around it.
  int inkLevel = 0;       // The mean grey level of its pixels.
  // The level that a quarter of its pixels reach on the side away from its
  // ground: that of its core, which its blurred edge leaves.
  int coreLevel = 0;
  // The share of the pixels around it, in thousandths, whose level lies in
  // the middle half between its ground's and its ink's.
  int middleShare = 0;
};

// The grey levels of the ring of pixels kRing wide right around a piece's
// box (within the page), but for the pixels set in skip (placed at
// skipBox's top left), if any.
GreyLevels ringAround(const PixelBox& b, Pix* grey, Pix* skip = nullptr,
                      const PixelBox& skipBox = {}) {
  const int width = pixGetWidth(grey), height = pixGetHeight(grey);
  const PixelBox ring{std::max(0, b.left - kRing), std::max(0, b.top - kRing),
                      std::min(width, b.right + kRing), std::min(height, b.bottom + kRing)};
  const l_uint32* data = pixGetData(grey);
  const int wpl = pixGetWpl(grey);
  GreyLevels levels;
  const int step = stepFor(ring.width(), ring.height());
  auto count = [&](const l_uint32* row, int y, int from, int to) {
    for (int x = from; x < to; x += step) {
      l_uint32 skipped = 0;
      if (skip && x >= skipBox.left && x < skipBox.right && y >= skipBox.top &&
          y < skipBox.bottom) {
        pixGetPixel(skip, x - skipBox.left, y - skipBox.top, &skipped);
      }
      if (skipped == 0) levels.add(GET_DATA_BYTE(row, x));
    }
  };
  for (int y = ring.top; y < ring.bottom; y += step) {
    const l_uint32* row = data + static_cast<ptrdiff_t>(y) * wpl;
    if (y >= b.top && y < b.bottom) {
      count(row, y, ring.left, b.left);
      count(row, y, b.right, ring.right);
    } else {
      count(row, y, ring.left, ring.right);
    }
  }
  return levels;
}

// The grey level of the ground that a piece stands on, in the ring around
// it: the level that a quarter of the ring is lighter than (darker, for
// light ink): close to print, the ring holds some of its neighbours' ink
// too. -1 when there is no ring.
int groundOf(const GreyLevels& ring, bool light) { return ring.reached(kGroundShare, !light); }

// The share of the pixels right around the piece's outline (within kRing
// of it, on the page), in thousandths, whose level lies closer to its ink
// than three quarters of the way to its ground: the ink goes on beyond the
// piece there. Print stands on its ground all around; the crescent at the
// edge of a light or dark region wider than the grounds' span (an avatar's
// circle, a bubble's end) goes on into that region.
int inkBeyondOf(const Candidate& c, Pix* grey) {
  const PixelBox& b = c.ink.box;
  const PixPtr framed(pixAddBorder(c.image.get(), kRing, 0));
  if (!framed) return 0;
  const PixPtr around(pixDilateBrick(nullptr, framed.get(), 2 * kRing + 1, 2 * kRing + 1));
  if (!around) return 0;
  pixXor(around.get(), around.get(), framed.get());
  const int edge = c.inkLevel + (c.groundLevel - c.inkLevel) / 4;
  const int width = pixGetWidth(grey), height = pixGetHeight(grey);
  const l_uint32* data = pixGetData(grey);
  const int wpl = pixGetWpl(grey);
  const l_uint32* ring = pixGetData(around.get());
  const int ringWpl = pixGetWpl(around.get());
  int64_t beyond = 0, all = 0;
  for (int y = 0; y < static_cast<int>(pixGetHeight(around.get())); ++y) {
    const int py = b.top - kRing + y;
    if (py < 0 || py >= height) continue;
    const l_uint32* ringRow = ring + static_cast<ptrdiff_t>(y) * ringWpl;
    const l_uint32* row = data + static_cast<ptrdiff_t>(py) * wpl;
    for (int x = 0; x < static_cast<int>(pixGetWidth(around.get())); ++x) {
      const int px = b.left - kRing + x;
      if (px < 0 || px >= width || GET_DATA_BIT(ringRow, x) == 0) continue;
      const int v = static_cast<int>(GET_DATA_BYTE(row, px));
      ++all;
      if (c.ink.light ? v >= edge : v <= edge) ++beyond;
    }
  }
  return all == 0 ? 0 : static_cast<int>(1000 * beyond / all);
}

// Measures the ground around the piece and its ink in grey, and whether it
// stands out from that ground; the ground is looked for around the piece as
// if it were at least scale high.
void measure(Candidate& c, Pix* grey, int scale) {
  const PixelBox& b = c.ink.box;
  const int width = pixGetWidth(grey), height = pixGetHeight(grey);
  const int h = std::max({b.width(), b.height(), scale});
  const PixelBox around{std::max(0, b.left - kAroundAcross * h),
                        std::max(0, b.top - kAroundDownNum * h / kAroundDownDen),
                        std::min(width, b.right + kAroundAcross * h),
                        std::min(height, b.bottom + kAroundDownNum * h / kAroundDownDen)};
  const l_uint32* data = pixGetData(grey);
  const int wpl = pixGetWpl(grey);
  GreyLevels levels;
  const int step = stepFor(around.width(), around.height());
  for (int y = around.top; y < around.bottom; y += step) {
    const l_uint32* row = data + static_cast<ptrdiff_t>(y) * wpl;
    for (int x = around.left; x < around.right; x += step) levels.add(GET_DATA_BYTE(row, x));
  }
  const int median = std::max(0, levels.reached(50, false));
  // The mean level of the piece's own pixels.
  const l_uint32* own = pixGetData(c.image.get());
  const int ownWpl = pixGetWpl(c.image.get());
  const int ownStep = stepFor(b.width(), b.height());
  int64_t sum = 0, count = 0;
  GreyLevels ownLevels;
  for (int y = 0; y < b.height(); y += ownStep) {
    const l_uint32* ownRow = own + static_cast<ptrdiff_t>(y) * ownWpl;
    const l_uint32* row = data + static_cast<ptrdiff_t>(b.top + y) * wpl;
    for (int x = 0; x < b.width(); x += ownStep) {
      if (GET_DATA_BIT(ownRow, x) == 0) continue;
      const l_uint32 level = GET_DATA_BYTE(row, b.left + x);
      sum += level;
      ownLevels.add(level);
      ++count;
    }
  }
  if (count == 0) return;
  c.groundLevel = median;
  c.inkLevel = static_cast<int>(sum / count);
  c.coreLevel = ownLevels.reached(kCoreShare, c.ink.light);
  {
    const int low = std::min(c.groundLevel, c.inkLevel), high = std::max(c.groundLevel, c.inkLevel);
    int64_t middle = 0;
    for (int level = low + (high - low) / 4; level <= high - (high - low) / 4; ++level) {
      middle += levels.counts[static_cast<size_t>(level)];
    }
    c.middleShare = levels.total > 0 ? static_cast<int>(1000 * middle / levels.total) : 0;
  }
  c.ink.contrast = c.ink.light ? c.inkLevel - median : median - c.inkLevel;
  c.standsOut = c.ink.contrast >= kStandOut;
  c.ink.ground = groundOf(ringAround(b, grey), c.ink.light);
}

// Whether c is a solid shape at least scale high and wide: one that fills
// most of its box and is thick throughout, so that a square half as wide
// as its lesser side lies within it somewhere. Bold
// print fills as much of its box (a, e, 보, ㄹ, around counters and gaps of
// a pixel or two), but no stroke of it is so thick.
bool solid(const Candidate& c, int scale) {
  const int w = c.ink.box.width(), h = c.ink.box.height();
  if (std::min(w, h) < scale || std::max(w, h) > kSquarish * std::min(w, h)) return false;
  l_int32 inked = 0;
  if (pixCountPixels(c.image.get(), &inked, nullptr) != 0) return false;
  if (kSolidDen * static_cast<int64_t>(inked) < kSolidNum * static_cast<int64_t>(w) * h) {
    return false;
  }
  // Its large holes (an icon's glyph cut out of it) are filled first.
  const PixPtr whole(pixCopy(nullptr, c.image.get()));
  const PixPtr holes(pixHolesByFilling(c.image.get(), 4));
  if (!whole || !holes) return false;
  Pixa* raw = nullptr;
  const BoxaPtr boxes(pixConnComp(holes.get(), &raw, 4));
  const PixaPtr pieces(raw);
  for (int i = 0, n = pieces ? pixaGetCount(pieces.get()) : 0; i < n; ++i) {
    l_int32 x = 0, y = 0, hw = 0, hh = 0;
    pixaGetBoxGeometry(pieces.get(), i, &x, &y, &hw, &hh);
    if (kCutOut * hw < w || kCutOut * hh < h) continue;
    const PixPtr hole(pixaGetPix(pieces.get(), i, L_CLONE));
    if (hole) pixRasterop(whole.get(), x, y, hw, hh, PIX_PAINT, hole.get(), 0, 0);
  }
  // How deep its deepest pixel lies within it (in steps across or
  // diagonally to what is no ink, around it too), in linear time.
  const PixPtr depth(pixDistanceFunction(whole.get(), 8, 16, L_BOUNDARY_BG));
  l_uint32 deepest = 0;
  if (!depth || pixGetMaxValueInRect(depth.get(), nullptr, &deepest, nullptr, nullptr) != 0) {
    return false;
  }
  return 2 * kSolidCore * static_cast<int64_t>(deepest) > std::min(w, h);
}

// Whether the piece is a shape of a picture rather than print: its edge is
// soft (along its outline, the grey levels close around span less than its
// contrast with its ground, at the median; the edge of print, even blurred
// as by a phone's camera, spans all of it), and many levels between its
// ground's and its ink's lie around it (a tenth of the pixels at least;
// print has those only on the edges of its strokes).
bool soft(const Candidate& c, const InkMaps& maps) {
  const PixelBox& b = c.ink.box;
  const int contrast = std::abs(c.groundLevel - c.inkLevel);
  const PixPtr inner(pixErodeBrick(nullptr, c.image.get(), 3, 3));
  if (!inner || contrast <= 0) return false;
  const PixPtr outline(pixSubtract(nullptr, c.image.get(), inner.get()));
  if (!outline) return false;
  const l_uint32* edge = pixGetData(outline.get());
  const int edgeWpl = pixGetWpl(outline.get());
  const int step = stepFor(b.width(), b.height());
  std::vector<int> spans;
  for (int y = 0; y < b.height(); y += step) {
    const l_uint32* edgeRow = edge + static_cast<ptrdiff_t>(y) * edgeWpl;
    for (int x = 0; x < b.width(); ++x) {
      if (GET_DATA_BIT(edgeRow, x) != 0) spans.push_back(maps.rangeAt(b.left + x, b.top + y));
    }
  }
  if (spans.empty()) return false;
  std::nth_element(spans.begin(), spans.begin() + static_cast<ptrdiff_t>(spans.size() / 2),
                   spans.end());
  const int span = spans[spans.size() / 2];
  return kSharpDen * span < kSharpNum * contrast && c.middleShare >= kMiddleShare;
}

// The connected pieces of map (1 bit a pixel), of the given polarity.
void collect(Pix* map, bool light, std::vector<Candidate>& into) {
  Pixa* raw = nullptr;
  const BoxaPtr boxes(pixConnComp(map, &raw, 8));
  const PixaPtr pieces(raw);
  if (!boxes || !pieces) return;
  const int n = pixaGetCount(pieces.get());
  for (int i = 0; i < n; ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    pixaGetBoxGeometry(pieces.get(), i, &x, &y, &w, &h);
    Candidate c;
    c.ink = {{x, y, x + w, y + h}, light};
    c.image.reset(pixaGetPix(pieces.get(), i, L_CLONE));
    if (c.image) into.push_back(std::move(c));
  }
}

// The median height of the candidates that stand out, or of all when
// standing out is not yet known.
int medianHeight(const std::vector<Candidate>& candidates, bool all) {
  std::vector<int> heights;
  for (const Candidate& c : candidates) {
    if ((all || c.standsOut) && c.ink.box.height() >= kMedianFloor) {
      heights.push_back(c.ink.box.height());
    }
  }
  if (heights.empty()) return 1;
  std::nth_element(heights.begin(), heights.begin() + static_cast<ptrdiff_t>(heights.size() / 2),
                   heights.end());
  return std::max(1, heights[heights.size() / 2]);
}

// Whether each letter-shaped candidate holds text within it: a letter that
// stands out, of either polarity, in one of its holes. Such a shape is a
// frame, box, bubble, tag or button around print, and no letter. A piece
// of the other polarity in a hole of a letter not much larger than it,
// with few holes, as light (dark) as the ground around that letter, is the
// letter's counter: it stands out from the letter, not from the ground,
// and is no ink of its own; so is such a piece less than half as high as
// a letter no higher than twice the page's scale, or close to its top or
// bottom (the counters of bold print are small beside their letters,
// while print on a button stands half its height or more, or in its
// middle). A piece of the same polarity less than half
// as high as such a letter, in its hole, is part of it too (the dot of a
// dotted zero, the bar of Θ).
std::vector<bool> holdersOf(std::vector<Candidate>& candidates, int scale) {
  std::vector<size_t> inner;  // Letters, by the x of their centres.
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    if (c.standsOut && c.shape == Shape::letter) inner.push_back(i);
  }
  auto centreX = [&](size_t i) {
    return (candidates[i].ink.box.left + candidates[i].ink.box.right) / 2;
  };
  std::sort(inner.begin(), inner.end(),
            [&](size_t a, size_t b) { return centreX(a) < centreX(b); });
  std::vector<bool> holds(candidates.size(), false);
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    if (!c.standsOut || c.shape != Shape::letter) continue;
    const PixelBox& b = c.ink.box;
    PixPtr holes;
    int holeCount = 0;
    auto first = std::lower_bound(inner.begin(), inner.end(), b.left + 1,
                                  [&](size_t j, int x) { return centreX(j) < x; });
    for (auto it = first; it != inner.end() && centreX(*it) < b.right && !holds[i]; ++it) {
      Candidate& d = candidates[*it];
      const PixelBox& o = d.ink.box;
      if (*it == i || !d.standsOut || o.left <= b.left || o.right >= b.right || o.top <= b.top ||
          o.bottom >= b.bottom) {
        continue;
      }
      if (!holes) {
        holes.reset(pixHolesByFilling(c.image.get(), 4));
        if (!holes) break;
        pixCountConnComp(holes.get(), 4, &holeCount);
      }
      l_uint32 inside = 0;
      pixGetPixel(holes.get(), centreX(*it) - b.left, (o.top + o.bottom) / 2 - b.top, &inside);
      if (inside == 0) continue;
      const bool edge = kCounterEdge * std::min(o.top - b.top, b.bottom - o.bottom) < b.height();
      const bool small = (b.height() <= 2 * scale || edge) && 2 * o.height() < b.height();
      const bool counter =
          d.ink.light != c.ink.light && holeCount <= kMostCounters &&
          ((b.width() <= kCounterRatio * o.width() && b.height() <= kCounterRatio * o.height()) ||
           small) &&
          std::abs(d.coreLevel - c.groundLevel) <= kSameGround;
      const bool part =
          d.ink.light == c.ink.light && 2 * o.height() < b.height() && b.height() <= 2 * scale;
      if (counter || part) {
        d.standsOut = false;
      } else {
        holds[i] = true;
      }
    }
  }
  return holds;
}

// Takes the rules out of c (see rules.h): what is left of it is returned,
// in connected pieces, and c keeps the rules alone.
std::vector<Candidate> printApartFromRules(Candidate& c, int scale, int leastRuled) {
  std::optional<RulesApart> apart = rulesTakenOut(c.image.get(), scale, leastRuled);
  if (!apart) return {};
  const PixelBox b = c.ink.box;
  std::vector<Candidate> left;
  for (RulesApart::Rest& r : apart->rest) {
    Candidate piece;
    piece.ink = {
        {b.left + r.box.left, b.top + r.box.top, b.left + r.box.right, b.top + r.box.bottom},
        c.ink.light};
    piece.image = std::move(r.image);
    left.push_back(std::move(piece));
  }
  c.image = std::move(apart->rules);
  c.shape = Shape::rule;
  c.loneRule = apart->lone;
  return left;
}

// Takes the print out of a shape of the same polarity that holds it and
// touches it (light print on a lighter bubble or button, dark print on a
// dark panel): where most of c's pixels lie at one level and a few reach far
// beyond it towards its ink, those few are print on it, and what is left of
// c is their ground. The print is returned in connected pieces.
std::vector<Candidate> printTakenOut(Candidate& c, Pix* grey, int scale) {
  const PixelBox b = c.ink.box;
  if (b.width() < kHolderWidth * scale || b.height() < scale) return {};
  GreyLevels levels;
  const l_uint32* data = pixGetData(grey);
  const int wpl = pixGetWpl(grey);
  Pix* const image = c.image.get();
  const l_uint32* own = pixGetData(image);
  const int ownWpl = pixGetWpl(image);
  const int step = stepFor(b.width(), b.height());
  for (int y = 0; y < b.height(); y += step) {
    const l_uint32* ownRow = own + static_cast<ptrdiff_t>(y) * ownWpl;
    const l_uint32* row = data + static_cast<ptrdiff_t>(b.top + y) * wpl;
    for (int x = 0; x < b.width(); x += step) {
      if (GET_DATA_BIT(ownRow, x) != 0) levels.add(GET_DATA_BYTE(row, b.left + x));
    }
  }
  // The median level, and the level that all but a few pixels (kFew
  // hundredths) fall short of towards the ink.
  const int ground = levels.reached(50, !c.ink.light);
  const int ink = levels.reached(100 - kFew, !c.ink.light);
  if (std::abs(ink - ground) < 2 * kStandOut) return {};
  const int middle = (ground + ink) / 2;
  const PixPtr print(pixCreateTemplate(image));
  if (!print) return {};
  l_uint32* printData = pixGetData(print.get());
  for (int y = 0; y < b.height(); ++y) {
    const l_uint32* ownRow = own + static_cast<ptrdiff_t>(y) * ownWpl;
    l_uint32* printRow = printData + static_cast<ptrdiff_t>(y) * ownWpl;
    const l_uint32* row = data + static_cast<ptrdiff_t>(b.top + y) * wpl;
    for (int x = 0; x < b.width(); ++x) {
      if (GET_DATA_BIT(ownRow, x) == 0) continue;
      const int v = static_cast<int>(GET_DATA_BYTE(row, b.left + x));
      if (c.ink.light ? v > middle : v < middle) SET_DATA_BIT(printRow, x);
    }
  }
  Pixa* raw = nullptr;
  const BoxaPtr boxes(pixConnComp(print.get(), &raw, 8));
  const PixaPtr pieces(raw);
  std::vector<Candidate> taken;
  const int n = pieces ? pixaGetCount(pieces.get()) : 0;
  for (int i = 0; i < n; ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    pixaGetBoxGeometry(pieces.get(), i, &x, &y, &w, &h);
    Candidate piece;
    piece.ink = {{b.left + x, b.top + y, b.left + x + w, b.top + y + h}, c.ink.light};
    piece.image.reset(pixaGetPix(pieces.get(), i, L_CLONE));
    if (piece.image) taken.push_back(std::move(piece));
  }
  if (!taken.empty()) {
    pixSubtract(image, image, print.get());
    c.shape = Shape::large;
  }
  return taken;
}

// The boxes of the page's pictures: around its soft-edged shapes, the
// large shapes (of more than kBig times the page's scale, of either
// polarity) that overlap them, and so on, joined.
std::vector<PixelBox> picturesOf(const std::vector<Candidate>& candidates, int scale) {
  std::vector<PixelBox> boxes;
  std::vector<PixelBox> large;
  for (const Candidate& c : candidates) {
    if (c.soft) {
      boxes.push_back(c.ink.box);
    } else if (c.standsOut && c.shape == Shape::letter && c.ink.box.height() > kBig * scale) {
      large.push_back(c.ink.box);
    }
  }
  auto overlap = [](const PixelBox& a, const PixelBox& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  for (bool joined = true; joined;) {
    joined = false;
    for (size_t i = 0; i < boxes.size(); ++i) {
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        if (overlap(boxes[i], boxes[j])) {
          boxes[i] = boxes[i].unitedWith(boxes[j]);
          boxes.erase(boxes.begin() + static_cast<ptrdiff_t>(j--));
          joined = true;
        }
      }
      for (size_t j = 0; j < large.size(); ++j) {
        if (overlap(boxes[i], large[j])) {
          boxes[i] = boxes[i].unitedWith(large[j]);
          large.erase(large.begin() + static_cast<ptrdiff_t>(j--));
          joined = true;
        }
      }
    }
  }
  return boxes;
}

}  // namespace

PageInk::PageInk(const InkMaps& maps) {
  if (!maps.grey || !maps.darkInk || !maps.lightInk) return;
  std::vector<Candidate> candidates;
  collect(maps.darkInk.get(), false, candidates);
  collect(maps.lightInk.get(), true, candidates);
  // The ground around a piece is looked for as far around as around a
  // letter at least, so that the ground of a counter is that of its letter.
  const int rough = medianHeight(candidates, true);
  for (Candidate& c : candidates) measure(c, maps.grey.get(), rough);
  // The page's scale: the median height of what stands out.
  const int scale = medianHeight(candidates, false);
  scale_ = scale;
  for (Candidate& c : candidates) c.shape = shapeOf(c.ink.box.width(), c.ink.box.height(), scale);
  // Rules joined to print (the lines of a table touching the text of its
  // cells, a frame touching its value, an underline through descenders)
  // are taken out of it; what is left is print again.
  // (A picture's straight edges are no rules: a soft shape, a picture or a
  // table photographed out of focus, is a table only where its rules make a
  // share of its ink; a picture is left whole, to be known as one.)
  for (size_t i = 0, n = candidates.size(); i < n; ++i) {
    Candidate& c = candidates[i];
    if (!c.standsOut || c.shape == Shape::mark) continue;
    const bool picture = c.ink.box.height() > kBig * scale && soft(c, maps);
    std::vector<Candidate> pieces = printApartFromRules(c, scale, picture ? kTableRuled : 0);
    if (pieces.empty()) continue;
    // The ground a piece of print stands on is what lies around it but the
    // rules it touched and their blurred edges (an underline right under a
    // final consonant).
    const PixelBox ruled = candidates[i].ink.box;
    const PixPtr edges(pixDilateBrick(nullptr, candidates[i].image.get(), 3, 3));
    for (Candidate& piece : pieces) {
      measure(piece, maps.grey.get(), rough);
      if (edges) {
        piece.ink.ground = groundOf(ringAround(piece.ink.box, maps.grey.get(), edges.get(), ruled),
                                    piece.ink.light);
      }
      piece.shape = shapeOf(piece.ink.box.width(), piece.ink.box.height(), scale);
      candidates.push_back(std::move(piece));
    }
  }
  // Print on a shape of its own polarity that touches it is taken out of
  // the shape.
  for (size_t i = 0, n = candidates.size(); i < n; ++i) {
    if (!candidates[i].standsOut || candidates[i].shape == Shape::mark ||
        candidates[i].shape == Shape::rule) {
      continue;
    }
    for (Candidate& piece : printTakenOut(candidates[i], maps.grey.get(), scale)) {
      measure(piece, maps.grey.get(), rough);
      piece.shape = shapeOf(piece.ink.box.width(), piece.ink.box.height(), scale);
      candidates.push_back(std::move(piece));
    }
  }
  // Of the letter-shaped pieces, no letters are: a squarish shape at least
  // a letter high that fills three quarters of its box or more (an avatar,
  // an icon or a blot: a letter's strokes fill far less of its box, a bold
  // O half of it, and those that fill it, l - ., are thin or small); a
  // large soft shape (print so large is crisp, the shapes of a picture are
  // not); and a large piece whose ink goes on beyond it (a crescent at the
  // edge of a broad region).
  for (Candidate& c : candidates) {
    if (!c.standsOut || c.shape != Shape::letter) continue;
    const int h = c.ink.box.height();
    if (solid(c, scale)) {
      c.shape = Shape::large;
    } else if (h > kBig * scale && soft(c, maps)) {
      c.shape = Shape::large;
      c.soft = true;
    } else if (h >= kTall * scale && inkBeyondOf(c, maps.grey.get()) >= kCrescent) {
      c.shape = Shape::large;
    }
  }
  // What lies within a picture is none of its text.
  const std::vector<PixelBox> pictures = picturesOf(candidates, scale);
  for (Candidate& c : candidates) {
    const int x = (c.ink.box.left + c.ink.box.right) / 2,
              y = (c.ink.box.top + c.ink.box.bottom) / 2;
    for (const PixelBox& p : pictures) {
      if (!c.soft && x >= p.left && x < p.right && y >= p.top && y < p.bottom) c.standsOut = false;
    }
  }
  const std::vector<bool> holders = holdersOf(candidates, scale);
  for (size_t i = 0; i < candidates.size(); ++i) {
    Candidate& c = candidates[i];
    if (!c.standsOut) continue;
    if (c.shape == Shape::mark) {
      marks_.push_back(c.ink);
      markImages_.push_back(std::move(c.image));
    } else if (c.shape == Shape::letter && !holders[i]) {
      letters_.push_back(c.ink);
      letterImages_.push_back(std::move(c.image));
    } else {
      others_.push_back({c.ink, std::move(c.image), c.soft, c.loneRule});
    }
  }
}

PixPtr PageInk::maskOf(const PixelBox& area, const std::vector<size_t>& letters,
                       const std::vector<size_t>& marks) const {
  PixPtr mask(pixCreate(std::max(1, area.width()), std::max(1, area.height()), 1));
  if (!mask) return mask;
  auto paint = [&](const InkComponent& c, Pix* image) {
    pixRasterop(mask.get(), c.box.left - area.left, c.box.top - area.top, c.box.width(),
                c.box.height(), PIX_PAINT, image, 0, 0);
  };
  for (const size_t i : letters) paint(letters_[i], letterImages_[i].get());
  for (const size_t i : marks) paint(marks_[i], markImages_[i].get());
  return mask;
}

PixPtr PageInk::printOf(const PixelBox& area) const {
  PixPtr mask(pixCreate(std::max(1, area.width()), std::max(1, area.height()), 1));
  if (!mask) return mask;
  auto paint = [&](const InkComponent& c, Pix* image) {
    pixRasterop(mask.get(), c.box.left - area.left, c.box.top - area.top, c.box.width(),
                c.box.height(), PIX_PAINT, image, 0, 0);
  };
  for (size_t i = 0; i < letters_.size(); ++i) paint(letters_[i], letterImages_[i].get());
  for (const Piece& p : others_) {
    if (!p.soft) paint(p.ink, p.image.get());
  }
  return mask;
}

namespace {

// Paints image, the pixels of c, into mask, a picture of area, where c is
// of the given polarity and overlaps area.
void paintInto(Pix* mask, const PixelBox& area, bool light, const InkComponent& c, Pix* image) {
  const PixelBox& b = c.box;
  if (c.light != light || b.right <= area.left || b.left >= area.right || b.bottom <= area.top ||
      b.top >= area.bottom) {
    return;
  }
  pixRasterop(mask, b.left - area.left, b.top - area.top, b.width(), b.height(), PIX_PAINT, image,
              0, 0);
}

}  // namespace

PixPtr PageInk::loneRulesOf(const PixelBox& area, bool light) const {
  PixPtr mask(pixCreate(std::max(1, area.width()), std::max(1, area.height()), 1));
  if (!mask) return mask;
  for (const Piece& p : others_) {
    if (p.loneRule) paintInto(mask.get(), area, light, p.ink, p.image.get());
  }
  return mask;
}

PixPtr PageInk::allOf(const PixelBox& area, bool light) const {
  PixPtr mask(pixCreate(std::max(1, area.width()), std::max(1, area.height()), 1));
  if (!mask) return mask;
  for (size_t i = 0; i < letters_.size(); ++i) {
    paintInto(mask.get(), area, light, letters_[i], letterImages_[i].get());
  }
  for (size_t i = 0; i < marks_.size(); ++i) {
    paintInto(mask.get(), area, light, marks_[i], markImages_[i].get());
  }
  for (const Piece& p : others_) paintInto(mask.get(), area, light, p.ink, p.image.get());
  return mask;
}

}  // namespace tarnwick::vision
