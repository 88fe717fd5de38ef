#include "vision/page/rules.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace tarnwick::vision {

namespace {

// In units of the page's median component height h (measured on the test
// pages and the OCR benchmark's pages): a rule joined to print is at least
// kJoinedRuleLength h long (the strokes of several syllables of large print
// may touch in a run of 4 h), at most a sixth of h thick, and at least this
// many pixels (a hairline blurred or turned).
constexpr int kJoinedRuleLength = 8;
// Rules are looked for within bands of this many rows or columns.
constexpr int kTilt = 5;
constexpr int kRuleThickness = 4;
constexpr int kThinnestRule = 4;
// A stroke left between rules is a side of a frame when it is at least
// this many times as long as it is wide.
constexpr int kSideRatio = 2;
// A rule is a straight run at least this many times the page's scale long
// on its own rows (columns): longer than the flat strokes of print (a
// Hangul ㅡ, the foot of an L) and short enough that a rule turned by two
// degrees keeps such runs.
constexpr int kCoreRun = 2;
// Along level rules, with the feet of the print that touches them, the
// straight runs make three fifths or more of the bands around the rules
// (underlined lines of 12 to 20 pixels, six faces); along the rules down a
// table photographed a degree or two askew and blurred, under a third.
constexpr int kStraightShare = 50;
// Several rules one way (a table's rows) are their straight runs only where
// those make this many hundredths of their bands (drawn by a program; the
// rules of a printed table photographed or scanned step from row to row,
// and the steps would stay with the print).
constexpr int kCrispShare = 90;

// The straight runs of band (the ink along rules across, or down) at least
// run long on one row (column), or the whole band where such runs make
// less than kStraightShare hundredths of it: rules turned or blurred (a
// page photographed askew) step from row to row more often than that.
PixPtr straightRunsOf(Pix* band, int run, bool across, int& share) {
  PixPtr straight(pixOpenBrick(nullptr, band, across ? run : 1, across ? 1 : run));
  l_int32 inBand = 0, inRuns = 0;
  if (!straight || pixCountPixels(band, &inBand, nullptr) != 0 ||
      pixCountPixels(straight.get(), &inRuns, nullptr) != 0) {
    return nullptr;
  }
  share = inBand == 0 ? 100 : static_cast<int>(100 * static_cast<int64_t>(inRuns) / inBand);
  if (share < kStraightShare) {
    return PixPtr(pixCopy(nullptr, band));
  }
  return straight;
}

// The mean thickness of the rules of core: its pixels over the columns
// (rows, for rules down) it covers.
int thicknessOf(Pix* core, bool across) {
  const int w = pixGetWidth(core), h = pixGetHeight(core), wpl = pixGetWpl(core);
  const l_uint32* data = pixGetData(core);
  std::vector<l_uint32> columns(static_cast<size_t>(wpl), 0);
  int64_t pixels = 0, covered = 0;
  for (int y = 0; y < h; ++y) {
    const l_uint32* row = data + static_cast<ptrdiff_t>(y) * wpl;
    int inRow = 0;
    for (int k = 0; k < wpl; ++k) {
      columns[static_cast<size_t>(k)] |= row[k];
      inRow += std::popcount(row[k]);
    }
    pixels += inRow;
    if (inRow > 0) ++covered;
  }
  if (across) {
    covered = 0;
    for (int x = 0; x < w; ++x) {
      if ((columns[static_cast<size_t>(x / 32)] >> (31 - x % 32)) & 1) ++covered;
    }
  }
  return covered == 0 ? 0 : static_cast<int>((pixels + covered / 2) / covered);
}

// The pixels of core's rules (across or down) that lie between two parts
// of rest on either side of them, no more than thickness pixels apart (or
// a pixel aside): a stroke that crosses the rule.
PixPtr crossingsOf(Pix* rest, Pix* core, bool across, int thickness) {
  const int w = pixGetWidth(rest), h = pixGetHeight(rest);
  PixPtr before(pixCreateTemplate(rest)), after(pixCreateTemplate(rest));
  if (!before || !after) return nullptr;
  for (int k = 1; k <= thickness; ++k) {
    const int dx = across ? 0 : k, dy = across ? k : 0;
    pixRasterop(before.get(), dx, dy, w - dx, h - dy, PIX_PAINT, rest, 0, 0);
    pixRasterop(after.get(), 0, 0, w - dx, h - dy, PIX_PAINT, rest, dx, dy);
  }
  // A slanted stroke (the tail of a y) goes on a pixel aside.
  const int wide = across ? 3 : 1, tall = across ? 1 : 3;
  PixPtr crossed(pixDilateBrick(nullptr, before.get(), wide, tall));
  const PixPtr beyond(pixDilateBrick(nullptr, after.get(), wide, tall));
  if (!crossed || !beyond) return nullptr;
  pixAnd(crossed.get(), crossed.get(), beyond.get());
  pixAnd(crossed.get(), crossed.get(), core);
  return crossed;
}

}  // namespace

std::optional<RulesApart> rulesTakenOut(Pix* image, int scale, int leastRuled) {
  const int length = kJoinedRuleLength * scale;
  if (pixGetWidth(image) < length && pixGetHeight(image) < length) return std::nullopt;
  // A rule is at most this thick: the thickest stroke of print of the
  // page's scale is thinner.
  const int thickest = std::max(kThinnestRule, scale / kRuleThickness);
  // Runs are looked for in the ink widened across them, so that a rule
  // turned by a degree or two (a page photographed askew) is found whole.
  const PixPtr tall(pixDilateBrick(nullptr, image, 1, kTilt));
  const PixPtr wide(pixDilateBrick(nullptr, image, kTilt, 1));
  if (!tall || !wide) return std::nullopt;
  const PixPtr across(pixOpenBrick(nullptr, tall.get(), length, 1));
  const PixPtr down(pixOpenBrick(nullptr, wide.get(), 1, length));
  if (!across || !down) return std::nullopt;
  pixAnd(across.get(), across.get(), image);
  pixAnd(down.get(), down.get(), image);
  // Of the long runs, those thicker than a rule (a filled bar) stay.
  const PixPtr thickAcross(pixOpenBrick(nullptr, across.get(), 1, thickest + 1));
  const PixPtr thickDown(pixOpenBrick(nullptr, down.get(), thickest + 1, 1));
  if (!thickAcross || !thickDown) return std::nullopt;
  pixSubtract(across.get(), across.get(), thickAcross.get());
  pixSubtract(down.get(), down.get(), thickDown.get());
  // Along a lone rule, across or down alone (an underline, a
  // strike-through), the rules are the straight runs of those bands, each
  // on its own rows (columns); the rest of a band is print close to a rule:
  // the foot of a letter, a period, a final consonant above an underline.
  // Where several rules run (a frame, a table, often photographed askew,
  // whose rules down may be too short to be found) the bands are taken
  // whole.
  l_int32 acrossPixels = 0, downPixels = 0;
  if (pixCountPixels(across.get(), &acrossPixels, nullptr) != 0 ||
      pixCountPixels(down.get(), &downPixels, nullptr) != 0) {
    return std::nullopt;
  }
  const int run = std::min(length, kCoreRun * scale);
  int shareAcross = 0, shareDown = 0;
  PixPtr coreAcross = straightRunsOf(across.get(), run, true, shareAcross);
  PixPtr coreDown = straightRunsOf(down.get(), run, false, shareDown);
  // The rules of a band: its ink joined across the rows (columns) a rule
  // turned by a degree or two spans, and along it over the gaps that the
  // thick strokes crossing it (stems of descenders, taken out above) leave,
  // so that an underline through descenders and the feet of the letters a
  // pixel above it are one rule.
  const int gap = 2 * thickest + 1;
  const PixPtr joined(acrossPixels == 0 ? pixDilateBrick(nullptr, down.get(), kTilt, gap)
                                        : pixDilateBrick(nullptr, across.get(), gap, kTilt));
  l_int32 bands = 0;
  if (!coreAcross || !coreDown || !joined || pixCountConnComp(joined.get(), 8, &bands) != 0) {
    return std::nullopt;
  }
  // Rules that run one way are their straight runs; one rule alone (an
  // underline, a strike-through) has no sides or corners of frames either:
  // what touches it is print.
  const bool oneWay = acrossPixels == 0 || downPixels == 0;
  const bool single = oneWay && bands == 1;
  const bool crisp = std::min(shareAcross, shareDown) >= kCrispShare;
  if (!single && !(oneWay && crisp)) {
    coreAcross.reset(pixCopy(nullptr, across.get()));
    coreDown.reset(pixCopy(nullptr, down.get()));
    if (!coreAcross || !coreDown) return std::nullopt;
  }
  PixPtr rules(pixOr(nullptr, coreAcross.get(), coreDown.get()));
  l_int32 ruled = 0;
  if (!rules || pixCountPixels(rules.get(), &ruled, nullptr) != 0 || ruled == 0)
    return std::nullopt;
  l_int32 inked = 0;
  if (pixCountPixels(image, &inked, nullptr) != 0 || 100 * ruled < leastRuled * inked)
    return std::nullopt;
  const int thickAcrossRules = std::clamp(thicknessOf(coreAcross.get(), true), 1, thickest);
  const int thickDownRules = std::clamp(thicknessOf(coreDown.get(), false), 1, thickest);
  PixPtr rest(pixSubtract(nullptr, image, rules.get()));
  if (!rest) return std::nullopt;
  // Where a stroke of print crosses a rule alone (a descender through an
  // underline, a strike-through), the rule's pixels between its parts are
  // the stroke's. (Between a table's rules they would join the print of
  // one row to the next.)
  if (single) {
    const PixPtr crossed = crossingsOf(rest.get(), coreAcross.get(), true, thickAcrossRules);
    const PixPtr crossedDown = crossingsOf(rest.get(), coreDown.get(), false, thickDownRules);
    if (!crossed || !crossedDown) return std::nullopt;
    pixOr(crossed.get(), crossed.get(), crossedDown.get());
    pixOr(rest.get(), rest.get(), crossed.get());
    pixSubtract(rules.get(), rules.get(), crossed.get());
  }
  Pixa* raw = nullptr;
  const BoxaPtr boxes(pixConnComp(rest.get(), &raw, 8));
  const PixaPtr pieces(raw);
  RulesApart apart;
  const int n = pieces ? pixaGetCount(pieces.get()) : 0;
  // The rules widened by a pixel: what touches them.
  const PixPtr touching(pixDilateBrick(nullptr, rules.get(), 3, 3));
  const PixPtr touchingAcross(pixDilateBrick(nullptr, coreAcross.get(), 3, 3));
  const PixPtr touchingDown(pixDilateBrick(nullptr, coreDown.get(), 3, 3));
  if (!touching || !touchingAcross || !touchingDown) return std::nullopt;
  // Whether a pixel of stroke (placed at x, y) in the given rows (columns)
  // touches what near marks.
  auto touches = [&](Pix* near, Pix* stroke, int x, int y, bool rows, int from, int to) {
    const int w = pixGetWidth(stroke), h = pixGetHeight(stroke);
    for (int a = std::max(0, from); a < std::min(rows ? h : w, to); ++a) {
      for (int k = 0; k < (rows ? w : h); ++k) {
        l_uint32 on = 0, at = 0;
        pixGetPixel(stroke, rows ? k : a, rows ? a : k, &on);
        if (on == 0) continue;
        pixGetPixel(near, x + (rows ? k : a), y + (rows ? a : k), &at);
        if (at != 0) return true;
      }
    }
    return false;
  };
  for (int i = 0; i < n; ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    pixaGetBoxGeometry(pieces.get(), i, &x, &y, &w, &h);
    PixPtr stroke(pixaGetPix(pieces.get(), i, L_CLONE));
    if (!stroke) continue;
    // A narrow stroke (at most three rules thick) that runs from rule to
    // rule is a short side of a frame or a cell (with its rounded corners),
    // and a crumb touching the rules is left of where they cross: rules
    // too. A broad stroke is a body the frame holds, not a side of it.
    // Beside a single rule, a stroke runs from rule to rule only down from
    // it to another (or across), a crumb is where rules across and down
    // meet, and a long sliver along the rule no thicker than it is the step
    // of a rule turned by a degree; a small piece that touches the rule (a
    // period, the foot of a letter or a final consonant on an underline)
    // is print.
    Pix* const ends = single ? touchingAcross.get() : touching.get();
    Pix* const endsDown = single ? touchingDown.get() : touching.get();
    const bool along = touches(touchingAcross.get(), stroke.get(), x, y, true, 0, h);
    const bool alongDown = touches(touchingDown.get(), stroke.get(), x, y, true, 0, h);
    const bool crumb =
        std::max(w, h) <= 2 * thickest &&
        (single ? along && alongDown : touches(touching.get(), stroke.get(), x, y, true, 0, h));
    const bool sliver = oneWay && ((along && h <= thickAcrossRules && w > 2 * thickest) ||
                                   (alongDown && w <= thickDownRules && h > 2 * thickest));
    const bool side = crumb || sliver ||
                      (kSideRatio * w <= h && w <= 3 * thickest && (!single || h > 2 * thickest) &&
                       touches(ends, stroke.get(), x, y, true, 0, 2) &&
                       touches(ends, stroke.get(), x, y, true, h - 2, h)) ||
                      (kSideRatio * h <= w && h <= 3 * thickest && (!single || w > 2 * thickest) &&
                       touches(endsDown, stroke.get(), x, y, false, 0, 2) &&
                       touches(endsDown, stroke.get(), x, y, false, w - 2, w));
    if (side) {
      pixRasterop(rules.get(), x, y, w, h, PIX_PAINT, stroke.get(), 0, 0);
      continue;
    }
    apart.rest.push_back({{x, y, x + w, y + h}, std::move(stroke)});
  }
  apart.rules = std::move(rules);
  apart.lone = single;
  return apart;
}

}  // namespace tarnwick::vision
