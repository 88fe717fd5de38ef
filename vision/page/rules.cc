#include "vision/page/rules.h"

#include <leptonica/allheaders.h>

#include <algorithm>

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
  PixPtr rules(pixOr(nullptr, across.get(), down.get()));
  l_int32 ruled = 0;
  if (!rules || pixCountPixels(rules.get(), &ruled, nullptr) != 0 || ruled == 0)
    return std::nullopt;
  l_int32 inked = 0;
  if (pixCountPixels(image, &inked, nullptr) != 0 || 100 * ruled < leastRuled * inked)
    return std::nullopt;
  const PixPtr rest(pixSubtract(nullptr, image, rules.get()));
  if (!rest) return std::nullopt;
  Pixa* raw = nullptr;
  const BoxaPtr boxes(pixConnComp(rest.get(), &raw, 8));
  const PixaPtr pieces(raw);
  RulesApart apart;
  const int n = pieces ? pixaGetCount(pieces.get()) : 0;
  // The rules widened by a pixel: what touches them.
  const PixPtr touching(pixDilateBrick(nullptr, rules.get(), 3, 3));
  if (!touching) return std::nullopt;
  // Whether a pixel of stroke (placed at x, y) in the given rows (columns)
  // touches the rules.
  auto touches = [&](Pix* stroke, int x, int y, bool rows, int from, int to) {
    const int w = pixGetWidth(stroke), h = pixGetHeight(stroke);
    for (int a = std::max(0, from); a < std::min(rows ? h : w, to); ++a) {
      for (int k = 0; k < (rows ? w : h); ++k) {
        l_uint32 on = 0, near = 0;
        pixGetPixel(stroke, rows ? k : a, rows ? a : k, &on);
        if (on == 0) continue;
        pixGetPixel(touching.get(), x + (rows ? k : a), y + (rows ? a : k), &near);
        if (near != 0) return true;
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
    // and a crumb touching the rules is left of where they cross: rules too.
    // A broad one is a body the frame holds, not a side of it.
    const bool crumb = std::max(w, h) <= 2 * thickest && touches(stroke.get(), x, y, true, 0, h);
    const bool side =
        crumb ||
        (kSideRatio * w <= h && w <= 3 * thickest && touches(stroke.get(), x, y, true, 0, 2) &&
         touches(stroke.get(), x, y, true, h - 2, h)) ||
        (kSideRatio * h <= w && h <= 3 * thickest && touches(stroke.get(), x, y, false, 0, 2) &&
         touches(stroke.get(), x, y, false, w - 2, w));
    if (side) {
      pixRasterop(rules.get(), x, y, w, h, PIX_PAINT, stroke.get(), 0, 0);
      continue;
    }
    apart.rest.push_back({{x, y, x + w, y + h}, std::move(stroke)});
  }
  apart.rules = std::move(rules);
  return apart;
}

}  // namespace tarnwick::vision
