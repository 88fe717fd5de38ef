#include "vision/page/turn.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tarnwick::vision {

namespace {

// A skew below this many degrees is left as it is: a line of 2000 pixels
// rises by 7 pixels at most, which the line finder takes in its stride.
constexpr double kLeastSkew = 0.2;
// The skews looked for: up to this many degrees either way (scans are
// turned by a few degrees, photos a little more).
constexpr float kMostSkew = 7.0f;
// The measure of the skew is trusted when its best score stands out from
// its worst by this ratio at least (Leptonica's confidence); or, for a
// skew of a degree or more (which a page of few lines, a form or a photo,
// gives with less confidence), by the second ratio. Pages that stand
// level measure under a degree with less confidence than the first.
constexpr float kLeastConfidence = 3.0f;
constexpr double kClearSkew = 1.0;
constexpr float kLeastClearConfidence = 1.6f;

// The median grey level of the pixels on the page's edges: its ground.
l_uint32 edgeLevelOf(Pix* grey) {
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  std::array<int64_t, 256> counts{};
  int64_t total = 0;
  auto count = [&](int x, int y) {
    l_uint32 v = 0;
    pixGetPixel(grey, x, y, &v);
    ++counts[v & 0xff];
    ++total;
  };
  for (int x = 0; x < w; ++x) count(x, 0), count(x, h - 1);
  for (int y = 0; y < h; ++y) count(0, y), count(w - 1, y);
  int64_t seen = 0;
  for (size_t level = 0; level < counts.size(); ++level) {
    seen += counts[level];
    if (2 * seen >= total) return static_cast<l_uint32>(level);
  }
  return 255;
}

}  // namespace

double skewOf(Pix* letters) {
  if (letters == nullptr || pixGetDepth(letters) != 1) return 0;
  l_float32 angle = 0, confidence = 0;
  if (pixFindSkewSweepAndSearch(letters, &angle, &confidence, 4, 2, kMostSkew, 1.0f, 0.01f) != 0) {
    return 0;
  }
  const double size = std::fabs(angle);
  const bool trusted =
      confidence >= kLeastConfidence || (size >= kClearSkew && confidence >= kLeastClearConfidence);
  if (!trusted || size < kLeastSkew) return 0;
  return angle;
}

Turn::Turn(Pix* grey, double degrees) {
  const double radians = degrees * std::numbers::pi / 180;
  cos_ = std::cos(radians);
  sin_ = std::sin(radians);
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  // A margin that the corners of the page turn into.
  margin_ = static_cast<int>(std::ceil(std::fabs(sin_) * std::max(w, h) / 2)) + 2;
  const l_uint32 ground = edgeLevelOf(grey);
  const PixPtr framed(pixAddBorderGeneral(grey, margin_, margin_, margin_, margin_, ground));
  if (!framed) return;
  turned_.reset(
      pixRotateAMGray(framed.get(), static_cast<l_float32>(radians), static_cast<l_uint8>(ground)));
  centreX_ = pixGetWidth(framed.get()) / 2.0;
  centreY_ = pixGetHeight(framed.get()) / 2.0;
}

PixelBox Turn::back(const PixelBox& box) const {
  // Each corner turned back about the centre: the turn took a point d from
  // the centre to R d, R = [cos -sin; sin cos].
  double left = 1e18, top = 1e18, right = -1e18, bottom = -1e18;
  for (const double x : {static_cast<double>(box.left), static_cast<double>(box.right)}) {
    for (const double y : {static_cast<double>(box.top), static_cast<double>(box.bottom)}) {
      const double dx = x - centreX_, dy = y - centreY_;
      const double px = centreX_ + cos_ * dx + sin_ * dy - margin_;
      const double py = centreY_ - sin_ * dx + cos_ * dy - margin_;
      left = std::min(left, px), right = std::max(right, px);
      top = std::min(top, py), bottom = std::max(bottom, py);
    }
  }
  return {static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)),
          static_cast<int>(std::ceil(right)), static_cast<int>(std::ceil(bottom))};
}

}  // namespace tarnwick::vision
