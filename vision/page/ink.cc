#include "vision/page/ink.h"

#include <leptonica/allheaders.h>

#include <algorithm>

namespace tarnwick::vision {

namespace {

// What counts as text-like, in units of the page's median component height
// h (measured on the test pages and the OCR benchmark's corpora):
// - a mark is at most h / 3 in both directions: the dots of punctuation,
//   or noise;
// - a rule is ten times longer than it is thick, longer than 4 h and no
//   thicker than h: table lines, underlines, borders (a hyphen or the
//   Hangul vowel ㅡ is shorter);
// - a large shape is taller than 8 h or wider than 40 h: pictures, frames,
//   filled bars; headings at three times the body size stay in.
constexpr int kMarkDivisor = 3;
constexpr int kRuleRatio = 10;
constexpr int kRuleLength = 4;
constexpr int kLargeHeight = 8;
constexpr int kLargeWidth = 40;
// Components shorter than this many pixels are left out of the median,
// so that noise does not set the scale.
constexpr int kMedianFloor = 4;

int medianHeight(Boxa* boxes) {
  std::vector<int> heights;
  const int n = boxaGetCount(boxes);
  for (int i = 0; i < n; ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h);
    if (h >= kMedianFloor) heights.push_back(h);
  }
  if (heights.empty()) return 1;
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  return std::max(1, heights[heights.size() / 2]);
}

enum class Shape { letter, mark, rule, large };

Shape shapeOf(int w, int h, int scale) {
  if (std::max(w, h) * kMarkDivisor <= scale) return Shape::mark;
  if (w >= kRuleRatio * h && w > kRuleLength * scale && h <= scale) return Shape::rule;
  if (h >= kRuleRatio * w && h > kRuleLength * scale && w <= scale) return Shape::rule;
  if (h > kLargeHeight * scale || w > kLargeWidth * scale) return Shape::large;
  return Shape::letter;
}

int64_t countOf(Pix* pix) {
  l_int32 count = 0;
  pixCountPixels(pix, &count, nullptr);
  return count;
}

}  // namespace

PageInk::PageInk(Pix* binary) {
  if (binary == nullptr || pixGetDepth(binary) != 1) return;
  Pixa* rawComponents = nullptr;
  const BoxaPtr boxes(pixConnComp(binary, &rawComponents, 8));
  const PixaPtr components(rawComponents);
  if (!boxes || !components) return;
  // The page's scale: the median height of its letter-sized components.
  const int scale = medianHeight(boxes.get());
  const int n = pixaGetCount(components.get());
  std::vector<Shape> shapes(static_cast<size_t>(n));
  // Solid large shapes (filled bars, buttons), with their holes filled: the
  // holes are light letters, and what is dark inside them (the counters of
  // those letters) is no text of its own.
  const PixPtr solid(pixCreateTemplate(binary));
  solidFilled_.reset(pixCreateTemplate(binary));
  Pix* const solidFilled = solidFilled_.get();
  if (!solid || !solidFilled) return;
  bool anySolid = false;
  for (int i = 0; i < n; ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    pixaGetBoxGeometry(components.get(), i, &x, &y, &w, &h);
    shapes[static_cast<size_t>(i)] = shapeOf(w, h, scale);
    if (shapes[static_cast<size_t>(i)] != Shape::large) continue;
    const PixPtr component(pixaGetPix(components.get(), i, L_CLONE));
    // Its holes: what it encloses, which is more than the shape itself
    // for a frame.
    const PixPtr holes(pixHolesByFilling(component.get(), 4));
    if (!holes || countOf(holes.get()) > 2 * countOf(component.get())) continue;
    solid_.push_back({x, y, x + w, y + h});
    pixRasterop(solid.get(), x, y, w, h, PIX_PAINT, component.get(), 0, 0);
    pixRasterop(solidFilled, x, y, w, h, PIX_PAINT, component.get(), 0, 0);
    pixRasterop(solidFilled, x, y, w, h, PIX_PAINT, holes.get(), 0, 0);
    anySolid = true;
  }
  auto keep = [this, scale](Pixa* from, int i, int x, int y, int w, int h, bool light) {
    PixPtr image(pixaGetPix(from, i, L_CLONE));
    const InkComponent c{{x, y, x + w, y + h}, light};
    if (shapeOf(w, h, scale) == Shape::mark) {
      marks_.push_back(c);
      markImages_.push_back(std::move(image));
    } else {
      letters_.push_back(c);
      letterImages_.push_back(std::move(image));
    }
  };
  for (int i = 0; i < n; ++i) {
    const Shape shape = shapes[static_cast<size_t>(i)];
    if (shape != Shape::letter && shape != Shape::mark) continue;
    l_int32 x = 0, y = 0, w = 0, h = 0;
    pixaGetBoxGeometry(components.get(), i, &x, &y, &w, &h);
    l_uint32 inside = 0;
    if (anySolid) pixGetPixel(solidFilled, x + w / 2, y + h / 2, &inside);
    if (inside == 0) keep(components.get(), i, x, y, w, h, false);
  }
  if (!anySolid) return;
  const PixPtr holes(pixSubtract(nullptr, solidFilled, solid.get()));
  if (!holes) return;
  Pixa* rawHoles = nullptr;
  const BoxaPtr holeBoxes(pixConnComp(holes.get(), &rawHoles, 4));
  const PixaPtr holeComponents(rawHoles);
  const int m = holeComponents ? pixaGetCount(holeComponents.get()) : 0;
  for (int i = 0; i < m; ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    pixaGetBoxGeometry(holeComponents.get(), i, &x, &y, &w, &h);
    const Shape shape = shapeOf(w, h, scale);
    if (shape == Shape::letter || shape == Shape::mark) {
      keep(holeComponents.get(), i, x, y, w, h, true);
    }
  }
}

PixPtr PageInk::groundOf(const PixelBox& area) const {
  if (!solidFilled_) return nullptr;
  const BoxPtr box(boxCreate(area.left, area.top, area.width(), area.height()));
  return PixPtr(pixClipRectangle(solidFilled_.get(), box.get(), nullptr));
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

}  // namespace tarnwick::vision
