#include "vision/ink.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <memory>

namespace tarnwick::vision {

namespace {

struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
struct PixaDeleter {
  void operator()(Pixa* pixa) const { pixaDestroy(&pixa); }
};
struct BoxaDeleter {
  void operator()(Boxa* boxa) const { boxaDestroy(&boxa); }
};
struct BoxDeleter {
  void operator()(Box* box) const { boxDestroy(&box); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;
using PixaPtr = std::unique_ptr<Pixa, PixaDeleter>;
using BoxaPtr = std::unique_ptr<Boxa, BoxaDeleter>;
using BoxPtr = std::unique_ptr<Box, BoxDeleter>;

// What counts as text-like, in units of the page's median component height
// h (measured on the test pages and the OCR benchmark's corpus):
// - a speck is at most h / 3 in both directions: noise, and the dots of
//   punctuation, which the engine often leaves out of its glyph boxes;
// - a rule is ten times longer than it is thick, longer than 4 h and no
//   thicker than h: table lines, underlines, borders (a hyphen or the
//   Hangul vowel ㅡ is shorter);
// - a large shape is taller than 8 h or wider than 40 h: pictures, frames,
//   filled bars; headings at three times the body size stay in.
constexpr int kSpeckDivisor = 3;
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

enum class Shape { letter, speck, rule, large };

Shape shapeOf(int w, int h, int scale) {
  if (std::max(w, h) * kSpeckDivisor <= scale) return Shape::speck;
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

// The set pixels of pix within area.
int64_t countIn(Pix* pix, const PixelBox& area) {
  if (pix == nullptr || area.empty()) return 0;
  const BoxPtr box(boxCreate(area.left, area.top, area.width(), area.height()));
  l_int32 count = 0;
  if (pixCountPixelsInRect(pix, box.get(), &count, nullptr) != 0) return 0;
  return count;
}

}  // namespace

TextInk::TextInk(Pix* binary, const std::vector<PixelBox>& pictures) : pictures_(pictures) {
  if (binary == nullptr || pixGetDepth(binary) != 1) return;
  const PixPtr page(pixCopy(nullptr, binary));
  if (!page) return;
  for (const PixelBox& b : pictures) {
    if (!b.empty())
      pixRasterop(page.get(), b.left, b.top, b.width(), b.height(), PIX_CLR, nullptr, 0, 0);
  }
  Pixa* rawComponents = nullptr;
  const BoxaPtr boxes(pixConnComp(page.get(), &rawComponents, 8));
  const PixaPtr components(rawComponents);
  ink_ = pixCreateTemplate(page.get());
  light_ = pixCreateTemplate(page.get());
  if (!boxes || !components || ink_ == nullptr || light_ == nullptr) return;
  componentHeight_ = medianHeight(boxes.get());
  const PixPtr large(pixCreateTemplate(page.get()));
  bool anyLarge = false;
  const int n = pixaGetCount(components.get());
  for (int i = 0; i < n; ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    pixaGetBoxGeometry(components.get(), i, &x, &y, &w, &h);
    Pix* into = nullptr;
    switch (shapeOf(w, h, componentHeight_)) {
      case Shape::letter:
        into = ink_;
        break;
      case Shape::large:
        into = large.get();
        anyLarge = true;
        break;
      case Shape::speck:
      case Shape::rule:
        continue;
    }
    const PixPtr component(pixaGetPix(components.get(), i, L_CLONE));
    pixRasterop(into, x, y, w, h, PIX_PAINT, component.get(), 0, 0);
  }
  // Light text on a dark ground (title bars, buttons) is the letter-shaped
  // holes of the large shapes.
  if (anyLarge) {
    const PixPtr filled(pixHolesByFilling(large.get(), 4));
    if (filled) {
      const PixPtr holes(pixSubtract(nullptr, filled.get(), large.get()));
      Pixa* rawHoles = nullptr;
      const BoxaPtr holeBoxes(holes ? pixConnComp(holes.get(), &rawHoles, 4) : nullptr);
      const PixaPtr holeComponents(rawHoles);
      const int m = holeComponents ? pixaGetCount(holeComponents.get()) : 0;
      for (int i = 0; i < m; ++i) {
        l_int32 x = 0, y = 0, w = 0, h = 0;
        pixaGetBoxGeometry(holeComponents.get(), i, &x, &y, &w, &h);
        if (shapeOf(w, h, componentHeight_) != Shape::letter) continue;
        const PixPtr component(pixaGetPix(holeComponents.get(), i, L_CLONE));
        pixRasterop(light_, x, y, w, h, PIX_PAINT, component.get(), 0, 0);
      }
      pixOr(ink_, ink_, light_);
    }
  }
  pixels_ = countOf(ink_);
}

bool TextInk::mostlyLight(const PixelBox& area) const {
  return 2 * countIn(light_, area) > countIn(ink_, area);
}

TextInk::~TextInk() {
  pixDestroy(&ink_);
  pixDestroy(&light_);
}

Pix* TextInk::uncoveredInk(const std::vector<PixelBox>& boxes) const {
  // A component counts as covered when any of its pixels lies in a box:
  // the engine's boxes are approximate at the edges, and a component cut
  // by one belongs to what was read.
  const PixPtr outside(pixCopy(nullptr, ink_));
  if (!outside) return nullptr;
  for (const PixelBox& b : boxes) {
    if (!b.empty()) {
      pixRasterop(outside.get(), b.left, b.top, b.width(), b.height(), PIX_CLR, nullptr, 0, 0);
    }
  }
  const PixPtr inside(pixXor(nullptr, ink_, outside.get()));
  if (!inside) return nullptr;
  const PixPtr covered(pixSeedfillBinary(nullptr, inside.get(), ink_, 8));
  if (!covered) return nullptr;
  return pixSubtract(nullptr, ink_, covered.get());
}

int64_t TextInk::pixelsIn(const PixelBox& area) const { return countIn(ink_, area); }

int64_t TextInk::uncoveredIn(const PixelBox& area, const std::vector<PixelBox>& boxes) const {
  if (ink_ == nullptr || pixels_ == 0) return 0;
  const PixPtr rest(uncoveredInk(boxes));
  return rest ? countIn(rest.get(), area) : 0;
}

std::vector<std::pair<int, int>> TextInk::emptyColumns(const PixelBox& area, int minWidth) const {
  std::vector<std::pair<int, int>> runs;
  if (ink_ == nullptr || pixels_ == 0 || area.empty()) return runs;
  for (const PixelBox& picture : pictures_) {
    if (picture.intersects(area)) return runs;
  }
  const BoxPtr box(boxCreate(area.left, area.top, area.width(), area.height()));
  Numa* rawCounts = pixCountByColumn(ink_, box.get());
  if (rawCounts == nullptr) return runs;
  const int n = numaGetCount(rawCounts);
  std::vector<bool> inked(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    l_int32 count = 0;
    numaGetIValue(rawCounts, i, &count);
    inked[static_cast<size_t>(i)] = count > 0;
  }
  numaDestroy(&rawCounts);
  // Only runs with ink on both sides count: the box's own margins do not.
  int lastInk = -1;
  for (int i = 0; i < n; ++i) {
    if (!inked[static_cast<size_t>(i)]) continue;
    if (lastInk >= 0 && i - lastInk - 1 >= minWidth) {
      runs.emplace_back(area.left + lastInk + 1, area.left + i);
    }
    lastInk = i;
  }
  return runs;
}

std::vector<TextInk::Cluster> TextInk::uncoveredClusters(const std::vector<PixelBox>& boxes,
                                                         int reachX, int reachY) const {
  std::vector<Cluster> clusters;
  if (ink_ == nullptr || pixels_ == 0) return clusters;
  const PixPtr rest(uncoveredInk(boxes));
  l_int32 empty = 1;
  if (!rest || pixZero(rest.get(), &empty) != 0 || empty) return clusters;
  // Only the part of the page around the uncovered ink is worked on.
  Box* rawAround = nullptr;
  if (pixClipBoxToForeground(rest.get(), nullptr, nullptr, &rawAround) != 0) return clusters;
  const BoxPtr inkBox(rawAround);
  l_int32 x0 = 0, y0 = 0, w0 = 0, h0 = 0;
  boxGetGeometry(inkBox.get(), &x0, &y0, &w0, &h0);
  const PixelBox around = PixelBox{x0, y0, x0 + w0, y0 + h0}.grown(reachX, reachY);
  const BoxPtr aroundBox(boxCreate(around.left, around.top, around.width(), around.height()));
  Box* rawClipped = nullptr;
  const PixPtr part(pixClipRectangle(rest.get(), aroundBox.get(), &rawClipped));
  const BoxPtr clipped(rawClipped);
  if (!part || !clipped) return clusters;
  l_int32 dx = 0, dy = 0;
  boxGetGeometry(clipped.get(), &dx, &dy, nullptr, nullptr);
  // Pieces that reach each other once each is grown by half the reach.
  const PixPtr grown(pixDilateBrick(nullptr, part.get(), std::max(1, reachX + 1) | 1,
                                    std::max(1, reachY + 1) | 1));
  if (!grown) return clusters;
  const BoxaPtr groups(pixConnCompBB(grown.get(), 8));
  if (!groups) return clusters;
  const int n = boxaGetCount(groups.get());
  for (int i = 0; i < n; ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxaGetBoxGeometry(groups.get(), i, &x, &y, &w, &h);
    const BoxPtr group(boxCreate(x, y, w, h));
    Box* rawTight = nullptr;
    pixClipBoxToForeground(part.get(), group.get(), nullptr, &rawTight);
    const BoxPtr tight(rawTight);
    if (!tight) continue;
    l_int32 count = 0;
    pixCountPixelsInRect(part.get(), tight.get(), &count, nullptr);
    l_int32 tx = 0, ty = 0, tw = 0, th = 0;
    boxGetGeometry(tight.get(), &tx, &ty, &tw, &th);
    clusters.push_back({{dx + tx, dy + ty, dx + tx + tw, dy + ty + th}, count});
  }
  return clusters;
}

}  // namespace tarnwick::vision
