#include "vision/ink.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <memory>

namespace tarnwick::vision {
namespace {

// A 1-bit page of w × h pixels, drawn on by filling boxes.
class Page {
 public:
  Page(int w, int h) : pix_(pixCreate(w, h, 1)) {}
  ~Page() { pixDestroy(&pix_); }
  Page& fill(const PixelBox& b) { return paint(b, PIX_SET); }
  Page& clear(const PixelBox& b) { return paint(b, PIX_CLR); }
  // A letter-sized mark: a ring, 10 wide and 14 high, at x, y.
  Page& letter(int x, int y) {
    return fill({x, y, x + 10, y + 14}).clear({x + 2, y + 2, x + 8, y + 12});
  }
  Pix* pix() const { return pix_; }

 private:
  Page& paint(const PixelBox& b, int op) {
    pixRasterop(pix_, b.left, b.top, b.width(), b.height(), op, nullptr, 0, 0);
    return *this;
  }
  Pix* pix_;
};

constexpr int kLetterInk = 10 * 14 - 6 * 10;
const PixelBox kAll{0, 0, 400, 200};

TEST(TextInk, LettersCountSpecksRulesAndLargeShapesDoNot) {
  Page page(400, 200);
  for (int i = 0; i < 5; ++i) page.letter(20 + 14 * i, 20);
  page.fill({150, 20, 152, 22});   // A speck.
  page.fill({20, 60, 180, 62});    // A rule under the text.
  page.fill({20, 70, 22, 190});    // A rule down the side.
  page.fill({200, 20, 390, 190});  // A filled shape, with a light letter in it.
  page.clear({210, 110, 220, 124});
  const TextInk ink(page.pix(), {});
  EXPECT_EQ(ink.componentHeight(), 14);
  EXPECT_EQ(ink.pixels(), 5 * kLetterInk + 10 * 14);
  EXPECT_TRUE(ink.mostlyLight({200, 20, 390, 190}));
  EXPECT_FALSE(ink.mostlyLight({0, 0, 120, 50}));
}

TEST(TextInk, NothingCountsInsidePictures) {
  Page page(400, 200);
  for (int i = 0; i < 5; ++i) page.letter(20 + 14 * i, 20);
  page.letter(300, 150);
  const TextInk ink(page.pix(), {{290, 140, 320, 170}});
  EXPECT_EQ(ink.pixels(), 5 * kLetterInk);
}

TEST(TextInk, ALetterCountsAsCoveredWhenAnyOfItIsInABox) {
  Page page(400, 200);
  for (int i = 0; i < 4; ++i) page.letter(20 + 14 * i, 20);
  const TextInk ink(page.pix(), {});
  EXPECT_EQ(ink.uncoveredIn(kAll, {}), 4 * kLetterInk);
  // The box reaches into the first letter only by its right edge.
  EXPECT_EQ(ink.uncoveredIn(kAll, {{0, 0, 21, 200}}), 3 * kLetterInk);
  EXPECT_EQ(ink.uncoveredIn(kAll, {{0, 0, 21, 200}, {62, 30, 63, 31}}), 2 * kLetterInk);
  // Counted within the area only.
  EXPECT_EQ(ink.uncoveredIn({0, 0, 48, 200}, {}), 2 * kLetterInk);
  EXPECT_EQ(ink.pixelsIn({0, 0, 48, 200}), 2 * kLetterInk);
}

TEST(TextInk, UncoveredInkGathersIntoClustersByReach) {
  Page page(400, 200);
  page.letter(20, 20).letter(34, 20);  // A word...
  page.letter(80, 20);                 // ...another, 36 pixels on...
  page.letter(20, 60);                 // ...a line below, 26 pixels down...
  page.letter(300, 20);                // ...and one far away.
  const TextInk ink(page.pix(), {});
  const std::vector<TextInk::Cluster> near = ink.uncoveredClusters({}, 40, 30);
  ASSERT_EQ(near.size(), 2u);
  EXPECT_EQ(near[0].box.left, 20);
  EXPECT_EQ(near[0].box.right, 90);
  EXPECT_EQ(near[0].box.bottom, 74);
  EXPECT_EQ(near[0].pixels, 4 * kLetterInk);
  EXPECT_EQ(near[1].box.left, 300);
  EXPECT_EQ(ink.uncoveredClusters({}, 10, 10).size(), 4u);
  EXPECT_TRUE(ink.uncoveredClusters({{0, 0, 400, 200}}, 40, 30).empty());
}

TEST(TextInk, EmptyColumnsBetweenInkOnly) {
  Page page(400, 200);
  page.letter(20, 20).letter(34, 20).letter(100, 20).letter(300, 20);
  const TextInk ink(page.pix(), {});
  using Runs = std::vector<std::pair<int, int>>;
  const PixelBox line{0, 15, 400, 40};
  EXPECT_EQ(ink.emptyColumns(line, 40), (Runs{{44, 100}, {110, 300}}));
  EXPECT_EQ(ink.emptyColumns(line, 100), (Runs{{110, 300}}));
  EXPECT_EQ(ink.emptyColumns(line, 4), (Runs{{30, 34}, {44, 100}, {110, 300}}));
  EXPECT_TRUE(ink.emptyColumns({0, 100, 400, 150}, 4).empty());  // No ink there.
  const TextInk pictured(page.pix(), {{290, 0, 320, 50}});
  EXPECT_TRUE(pictured.emptyColumns(line, 40).empty());
}

}  // namespace
}  // namespace tarnwick::vision
