#include "vision/page/ink.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>

#include "vision/page/ink_maps.h"

namespace tarnwick::vision {
namespace {

// A grey page of w × h pixels on a ground of one level, drawn on by
// filling boxes with other levels.
class Page {
 public:
  Page(int w, int h, int ground = 255) : pix_(pixCreate(w, h, 8)) {
    pixSetAllArbitrary(pix_, static_cast<l_uint32>(ground));
  }
  ~Page() { pixDestroy(&pix_); }
  Page& fill(const PixelBox& b, int level) {
    pixSetInRectArbitrary(pix_, box(b).get(), static_cast<l_uint32>(level));
    return *this;
  }
  // A letter-sized ring, 10 wide and 14 high, at x, y, of ink on ground
  // (its counter).
  Page& letter(int x, int y, int ink = 0, int ground = 255) {
    return fill({x, y, x + 10, y + 14}, ink).fill({x + 2, y + 2, x + 8, y + 12}, ground);
  }
  // A row of count letters from x, 14 apart.
  Page& word(int x, int y, int count, int ink = 0, int ground = 255) {
    for (int i = 0; i < count; ++i) letter(x + 14 * i, y, ink, ground);
    return *this;
  }
  // The page's ink.
  PageInk ink() const {
    const std::optional<InkMaps> maps = inkMapsOf(greyOf(pix_));
    EXPECT_TRUE(maps.has_value());
    return maps ? PageInk(*maps) : PageInk(InkMaps{});
  }

 private:
  static BoxPtr box(const PixelBox& b) {
    return BoxPtr(boxCreate(b.left, b.top, b.width(), b.height()));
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

size_t countOf(const std::vector<InkComponent>& components, bool light) {
  return static_cast<size_t>(
      std::count_if(components.begin(), components.end(),
                    [&](const InkComponent& c) { return c.light == light; }));
}

TEST(PageInk, LettersAndMarksCountRulesAndLargeShapesDoNot) {
  Page page(700, 200);
  page.word(20, 20, 5);
  page.fill({150, 20, 152, 22}, 0);  // A mark.
  page.fill({20, 60, 180, 62}, 0);   // A rule under the text.
  page.fill({20, 70, 22, 190}, 60);  // A grey rule down the side.
  page.fill({40, 80, 690, 120}, 0);  // A filled bar.
  const PageInk ink = page.ink();
  ASSERT_EQ(ink.letters().size(), 5u);
  EXPECT_TRUE(holds(ink.letters(), {20, 20, 30, 34}, false));
  ASSERT_EQ(ink.marks().size(), 1u);
  EXPECT_EQ(ink.marks()[0].box.left, 150);
  EXPECT_FALSE(ink.noisy());
}

// Print of either polarity on any ground is found as it is, and neither the
// counters of its letters nor the ground between them count as letters of
// the other polarity.
TEST(PageInk, PrintOfEitherPolarityOnAnyGround) {
  struct Case {
    const char* name;
    int page, band, ink;  // Grey levels.
    bool light;
  };
  const Case cases[] = {
      {"black on white", 255, 255, 0, false},
      {"grey on white", 255, 255, 150, false},
      {"light on charcoal", 30, 30, 210, true},
      {"light on a dark band of a white page", 255, 40, 240, true},
      {"dark on a light band of a dark page", 20, 235, 10, false},
      {"dark on a yellow band of a blue-grey page", 190, 210, 0, false},
      {"white on a dark band narrower than the ground", 255, 60, 255, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page(500, 120, c.page);
    page.fill({10, 30, 490, 30 + (c.page == 255 && c.band == 60 ? 26 : 60)}, c.band);
    page.word(40, 36, 8, c.ink, c.band);
    const PageInk ink = page.ink();
    EXPECT_EQ(countOf(ink.letters(), c.light), 8u);
    EXPECT_EQ(countOf(ink.letters(), !c.light), 0u);
    EXPECT_TRUE(holds(ink.letters(), {40, 36, 50, 50}, c.light));
  }
}

// What holds print is no letter: a frame around a value, a bubble around a
// word; the print in them is.
TEST(PageInk, FramesAndBubblesAroundPrintAreNoLetters) {
  Page page(600, 200, 190);
  // A frame, 5 pixels around three dark letters on a white field.
  page.fill({15, 15, 73, 53}, 0).fill({16, 16, 72, 52}, 255);
  page.word(21, 21, 3);
  // A white bubble, rounded off a little, around four dark letters.
  page.fill({200, 100, 290, 130}, 255).fill({200, 100, 202, 102}, 190);
  page.word(210, 108, 4, 0, 255);
  const PageInk ink = page.ink();
  EXPECT_EQ(countOf(ink.letters(), false), 7u);
  EXPECT_EQ(countOf(ink.letters(), true), 0u);
  EXPECT_TRUE(holds(ink.letters(), {21, 21, 31, 35}, false));
  EXPECT_TRUE(holds(ink.letters(), {210, 108, 220, 122}, false));
}

// Print on a shape of its own polarity is taken out of it: white letters
// on a light blue bubble (grey 170) on a black page make one light shape
// with it.
TEST(PageInk, PrintOnAShapeOfItsOwnPolarity) {
  Page page(500, 120, 0);
  page.fill({20, 30, 300, 70}, 170);
  page.word(40, 43, 8, 255, 170);
  const PageInk ink = page.ink();
  EXPECT_EQ(countOf(ink.letters(), true), 8u);
  EXPECT_TRUE(holds(ink.letters(), {40, 43, 50, 57}, true));
}

// A dot in the hole of a letter is part of it (a dotted zero), not print
// that the letter holds; a solid square at least a letter high beside a
// word (an avatar) is no letter.
TEST(PageInk, DottedLettersAndSolidShapes) {
  Page page(400, 100);
  page.word(60, 30, 4);
  page.fill({77, 34, 81, 40}, 0);  // A dot in the second letter's hole.
  page.fill({10, 25, 40, 55}, 0);  // A square 30 pixels wide.
  const PageInk ink = page.ink();
  EXPECT_EQ(countOf(ink.letters(), false), 4u);
  EXPECT_TRUE(holds(ink.letters(), {74, 30, 84, 44}, false));
  EXPECT_FALSE(holds(ink.letters(), {10, 25, 40, 55}, false));
}

// A bold letter fills most of its box around small counters, but its
// strokes are thin beside it: it is a letter, not a solid shape. A square
// with a large glyph cut out of it (an icon) is no letter.
TEST(PageInk, BoldLettersAreNoSolidShapes) {
  Page page(400, 100);
  page.word(60, 30, 4);
  // Strokes 5 pixels wide around two counters 6 by 3, a bold B: 87% of
  // its box.
  page.fill({120, 28, 136, 46}, 0).fill({125, 31, 131, 34}, 255).fill({125, 39, 131, 42}, 255);
  // A square 30 pixels wide with an L 12 by 14 cut out of its middle.
  page.fill({160, 25, 190, 55}, 0).fill({169, 33, 173, 47}, 255).fill({169, 43, 181, 47}, 255);
  const PageInk ink = page.ink();
  EXPECT_EQ(countOf(ink.letters(), false), 5u);
  EXPECT_TRUE(holds(ink.letters(), {120, 28, 136, 46}, false));
  EXPECT_FALSE(holds(ink.letters(), {160, 25, 190, 55}, false));
}

TEST(PageInk, MasksOfOwnAndOfAllInk) {
  Page page(300, 100);
  page.word(20, 20, 2);
  page.fill({10, 60, 290, 62}, 0);  // A rule.
  const PageInk ink = page.ink();
  ASSERT_EQ(ink.letters().size(), 2u);
  // The mask of the first letter alone, within an area around it.
  const PixelBox area{15, 15, 55, 65};
  const PixPtr own = ink.maskOf(area, {0}, {});
  ASSERT_TRUE(own);
  l_int32 count = 0;
  pixCountPixels(own.get(), &count, nullptr);
  EXPECT_EQ(count, kLetterInk);
  l_uint32 pixel = 0;
  pixGetPixel(own.get(), 5, 5, &pixel);  // The letter's corner at 20, 20.
  EXPECT_EQ(pixel, 1u);
  // All the dark ink: both letters, and the rule across the area.
  const PixPtr all = ink.allOf(area, false);
  ASSERT_TRUE(all);
  pixCountPixels(all.get(), &count, nullptr);
  EXPECT_EQ(count, 2 * kLetterInk + 40 * 2);
  pixCountPixels(ink.allOf(area, true).get(), &count, nullptr);
  EXPECT_EQ(count, 0);
}

TEST(PageInk, ASpeckledPage) {
  Page page(400, 200);
  page.word(20, 20, 2);
  for (int x = 0; x < 400; x += 9) page.fill({x, 100, x + 2, 102}, 0);
  EXPECT_TRUE(page.ink().noisy());
}

TEST(PageInk, NothingOnABlankPageOrWithoutMaps) {
  for (const int ground : {255, 128, 0}) {
    const PageInk ink = Page(100, 100, ground).ink();
    EXPECT_TRUE(ink.letters().empty());
    EXPECT_TRUE(ink.marks().empty());
  }
  // A faint pattern is no print.
  Page faint(200, 100, 230);
  for (int x = 0; x < 200; x += 6) faint.fill({x, 0, x + 2, 100}, 210);
  EXPECT_TRUE(faint.ink().letters().empty());
  EXPECT_TRUE(PageInk(InkMaps{}).letters().empty());
  EXPECT_FALSE(inkMapsOf(nullptr).has_value());
  EXPECT_FALSE(greyOf(nullptr));
}

}  // namespace
}  // namespace tarnwick::vision
