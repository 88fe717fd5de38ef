#include "vision/page/ink.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>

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

bool holds(const std::vector<InkComponent>& components, const PixelBox& box, bool light) {
  return std::any_of(components.begin(), components.end(), [&](const InkComponent& c) {
    return c.box.left == box.left && c.box.top == box.top && c.box.right == box.right &&
           c.box.bottom == box.bottom && c.light == light;
  });
}

TEST(PageInk, LettersAndMarksCountRulesAndLargeShapesDoNot) {
  Page page(400, 200);
  for (int i = 0; i < 5; ++i) page.letter(20 + 14 * i, 20);
  page.fill({150, 20, 152, 22});  // A mark.
  page.fill({20, 60, 180, 62});   // A rule under the text.
  page.fill({20, 70, 22, 190});   // A rule down the side.
  const PageInk ink(page.pix());
  ASSERT_EQ(ink.letters().size(), 5u);
  EXPECT_TRUE(holds(ink.letters(), {20, 20, 30, 34}, false));
  ASSERT_EQ(ink.marks().size(), 1u);
  EXPECT_EQ(ink.marks()[0].box.left, 150);
  EXPECT_TRUE(ink.solidShapes().empty());
  EXPECT_FALSE(ink.speckled());
}

TEST(PageInk, LightLettersAreTheHolesOfSolidShapesOnly) {
  // Large shapes are over 40 letter heights wide or 8 high.
  Page page(700, 300);
  page.letter(20, 20);
  // A filled bar with a light letter in it, and a dark counter inside that
  // letter (the ink inside an O), which is no letter of its own.
  page.fill({100, 10, 690, 60}).clear({110, 20, 120, 34}).fill({113, 24, 117, 30});
  // A frame (a table's cell) with a dark letter in it: its hole is no
  // letter, its letter is.
  page.fill({100, 100, 300, 102}).fill({100, 233, 300, 235});
  page.fill({100, 100, 102, 235}).fill({298, 100, 300, 235});
  page.letter(150, 140);
  const PageInk ink(page.pix());
  ASSERT_EQ(ink.solidShapes().size(), 1u);
  EXPECT_EQ(ink.solidShapes()[0].top, 10);
  EXPECT_TRUE(holds(ink.letters(), {110, 20, 120, 34}, true));
  EXPECT_TRUE(holds(ink.letters(), {150, 140, 160, 154}, false));
  EXPECT_TRUE(holds(ink.letters(), {20, 20, 30, 34}, false));
  EXPECT_EQ(ink.letters().size(), 3u);
  EXPECT_TRUE(ink.marks().empty());
}

TEST(PageInk, MasksAndGround) {
  Page page(800, 100);
  page.letter(20, 20).letter(40, 20);
  page.fill({100, 10, 790, 90}).clear({120, 30, 130, 44});
  const PageInk ink(page.pix());
  ASSERT_EQ(ink.letters().size(), 3u);
  // The mask of the first letter alone, within an area around it.
  const PixPtr mask = ink.maskOf({15, 15, 55, 40}, {0}, {});
  ASSERT_TRUE(mask);
  l_int32 count = 0;
  pixCountPixels(mask.get(), &count, nullptr);
  EXPECT_EQ(count, kLetterInk);
  l_uint32 pixel = 0;
  pixGetPixel(mask.get(), 5, 5, &pixel);  // The letter's corner at 20, 20.
  EXPECT_EQ(pixel, 1u);
  // The ground of the bar covers its light letter whole.
  const PixPtr ground = ink.groundOf({115, 25, 135, 50});
  ASSERT_TRUE(ground);
  pixCountPixels(ground.get(), &count, nullptr);
  EXPECT_EQ(count, 20 * 25);
}

TEST(PageInk, ASpeckledPage) {
  Page page(400, 200);
  page.letter(20, 20).letter(34, 20);
  for (int x = 0; x < 400; x += 9) page.fill({x, 100, x + 2, 102});
  EXPECT_TRUE(PageInk(page.pix()).speckled());
}

TEST(PageInk, NothingOnABlankOrWrongPicture) {
  Page blank(100, 100);
  const PageInk ink(blank.pix());
  EXPECT_TRUE(ink.letters().empty());
  EXPECT_TRUE(ink.marks().empty());
  Pix* grey = pixCreate(10, 10, 8);
  EXPECT_TRUE(PageInk(grey).letters().empty());
  pixDestroy(&grey);
}

}  // namespace
}  // namespace tarnwick::vision
