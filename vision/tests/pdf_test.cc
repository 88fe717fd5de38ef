/*
 * Tests page selection, page sizing and rendering of PDF pages built with makePdf. selectPages and
 * drawingOf are checked on numbers alone, while the Render cases open a one-page document, draw
 * page 0 and compare its size, the bounding box of its dark pixels and one pixel that should stay
 * white.
 */
#include "vision/pdf.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cmath>
#include <memory>

#include "vision/tests/pdf_maker.h"

namespace tarnwick::vision {
namespace {

using testing::blackRectangle;
using testing::makePdf;
using testing::PdfBox;
using testing::PdfPage;

// Page numbers count from 1 and become 0-based indexes in the given order with repeats kept and
// numbers past the page count dropped, and the list is then cut to maxPages; with no numbers the
// pages are taken from the first up to maxPages.
TEST(SelectPages, NumbersBecomeIndexesInOrderThenTheFirstMaxPages) {
  struct Case {
    std::vector<int64_t> pages;
    int64_t pageCount;
    int64_t maxPages;
    std::vector<int64_t> selected;
  };
  const std::vector<Case> cases = {
      {{3, 1, 3, 9}, 3, 50, {2, 0, 2}},
      {{9, 2, 1, 3}, 3, 2, {1, 0}},
      {{}, 120, 50, std::vector<int64_t>{}},  // Filled below: 0 to 49.
      {{}, 3, 50, {0, 1, 2}},
      {{}, 0, 50, {}},
      {{1, 1, 1}, 1, 2, {0, 0}},
      {{4, 5}, 3, 50, {}},
      {{9223372036854775807}, 3, 50, {}},
  };
  // Each case is a copy, so the 120-page case can be filled while the list stays const.
  for (Case c : cases) {
    if (c.pageCount == 120) {
      for (int64_t i = 0; i < 50; ++i) c.selected.push_back(i);
    }
    EXPECT_EQ(selectPages(c.pages, c.pageCount, c.maxPages), c.selected) << c.pageCount;
  }
}

TEST(DrawingOf, SizesFromTheMediaBox) {
  struct Case {
    double w, h, scale;
    int64_t width, height;
  };
  // Each side is the box side times scale, rounded, unless the longer side would pass 4000: 612 ×
  // 792 at 6 would be 3672 × 4752, so the factor becomes 4000 / 792 and the width 612 × 4000 / 792
  // = 3090.9, rounded to 3091. A side of 0.25 at 2 gives 0.5 and rounds up to 1.
  const std::vector<Case> cases = {
      {612, 792, 2, 1224, 1584}, {612, 792, 6, 3091, 4000},   {595, 842, 6, 2827, 4000},
      {3000, 100, 2, 4000, 133}, {2000, 1000, 2, 4000, 2000}, {1, 0.5, 2, 2, 1},
      {0.25, 0.25, 2, 1, 1},     {2000, 2000, 2, 4000, 4000}, {0.5, 0.5, 6, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " at " +
                 std::to_string(c.scale));
    const std::optional<Drawing> drawing = drawingOf(c.w, c.h, c.scale);
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->width, c.width);
    EXPECT_EQ(drawing->height, c.height);
  }
  EXPECT_DOUBLE_EQ(drawingOf(612, 792, 2)->factor, 2);
  // The factor reported is the one left after the cap, not the scale asked for.
  EXPECT_DOUBLE_EQ(drawingOf(612, 792, 6)->factor, 4000.0 / 792);
  // A side that comes to no pixel, or is no number, draws nothing.
  EXPECT_FALSE(drawingOf(0.2, 0.2, 2));
  EXPECT_FALSE(drawingOf(612, 0, 2));
  EXPECT_FALSE(drawingOf(0, 0, 2));
  EXPECT_FALSE(drawingOf(std::nan(""), 100, 2));
}

// The bounding box of the black pixels of image: x0, y0, x1, y1 (inclusive),
// y counted from the top.
std::array<int, 4> blackBox(const Image& image) {
  // The start corners lose to any black pixel, so a page without one keeps -1 as its right and
  // bottom.
  std::array<int, 4> box{1 << 30, 1 << 30, -1, -1};
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      l_uint32 value = 0;
      pixGetPixel(image.pix(), x, y, &value);
      // Shifting right by 8 drops the lowest byte of the 32-bit pixel, and comparing the three
      // colour bytes left as one number with 0x404040 mostly tests the top one.
      if ((value >> 8) < 0x404040) {
        box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
      }
    }
  }
  return box;
}

// PDF y grows up from the media box's lower-left corner and image rows grow down, so "letter at 2"
// puts the 100 × 50 point rectangle at 0, 0 into columns 0 to 199 and rows 1484 to 1583. In these
// cases neither the crop box nor /Rotate changes the size or placement of the drawing.
TEST(Render, DrawsTheMediaBoxFromItsLowerLeftCorner) {
  struct Case {
    const char* label;
    PdfPage page;
    double scale;
    int64_t width, height;
    std::array<int, 4> black;
    std::array<int, 2> white;  // A pixel the page leaves white.
  };
  const std::vector<Case> cases = {
      {"letter at 2",
       {{0, 0, 612, 792}, std::nullopt, 0, blackRectangle(0, 0, 100, 50)},
       2,
       1224,
       1584,
       {0, 1484, 199, 1583},
       {1000, 100}},
      {"box not at the origin",
       {{100, 200, 300, 400}, std::nullopt, 0, blackRectangle(110, 200, 20, 10)},
       1,
       200,
       200,
       {10, 190, 29, 199},
       {150, 50}},
      {"negative origin",
       {{-50, -50, 50, 50}, std::nullopt, 0, blackRectangle(-50, 40, 10, 10)},
       1,
       100,
       100,
       {0, 0, 9, 9},
       {80, 80}},
      {"a crop box inside the media box crops nothing",
       {{0, 0, 200, 100}, PdfBox{50, 20, 150, 80}, 0, blackRectangle(0, 0, 10, 10)},
       1,
       200,
       100,
       {0, 90, 9, 99},
       {100, 50}},
      {"a page rotated by 90 is drawn as its box lies",
       {{0, 0, 200, 100}, std::nullopt, 90, blackRectangle(0, 0, 10, 10)},
       1,
       200,
       100,
       {0, 90, 9, 99},
       {150, 10}},
      {"rotated by 270",
       {{0, 0, 200, 100}, std::nullopt, 270, blackRectangle(190, 90, 10, 10)},
       1,
       200,
       100,
       {190, 0, 199, 9},
       {10, 90}},
      {"capped at 4000",
       {{0, 0, 3000, 100}, std::nullopt, 0, blackRectangle(0, 0, 30, 100)},
       2,
       4000,
       133,
       {0, 0, 39, 132},
       {2000, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto [opening, document] = PdfDocument::open(makePdf({c.page}));
    ASSERT_EQ(opening, PdfDocument::Opening::opened);
    const std::optional<Image> image = document->render(0, c.scale);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), c.width);
    EXPECT_EQ(image->height(), c.height);
    const std::array<int, 4> black = blackBox(*image);
    // Each edge may be one pixel off either way.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(black[i], c.black[i], 1) << i;
    l_uint32 white = 0;
    pixGetPixel(image->pix(), c.white[0], c.white[1], &white);
    // Only the colour bytes are compared, with the lowest byte shifted out.
    EXPECT_EQ(white >> 8, 0xFFFFFFu);
  }
}

// A page whose side comes to no pixel in drawingOf still opens, but render gives nothing for it.
TEST(Render, NothingWhenASideComesToNoPixel) {
  for (const PdfBox box : {PdfBox{0, 0, 0.2, 0.2}, PdfBox{0, 0, 612, 0}}) {
    auto [opening, document] = PdfDocument::open(makePdf({PdfPage{box, std::nullopt, 0, ""}}));
    ASSERT_EQ(opening, PdfDocument::Opening::opened);
    EXPECT_FALSE(document->render(0, 2));
  }
}

// Index 1 is one past the single page and -1 is below the first; both give nothing.
TEST(Render, NothingForAPageThatIsNotThere) {
  auto [opening, document] = PdfDocument::open(makePdf({PdfPage{}}));
  ASSERT_EQ(opening, PdfDocument::Opening::opened);
  EXPECT_EQ(document->pageCount(), 1);
  EXPECT_FALSE(document->render(1, 2));
  EXPECT_FALSE(document->render(-1, 2));
}

// A header alone, with no objects or trailer, is refused like empty bytes or plain text.
TEST(PdfDocument, RefusesWhatIsNoPdf) {
  for (const char* bytes : {"", "%PDF-1.4\n", "hello"}) {
    EXPECT_EQ(PdfDocument::open(bytes).first, PdfDocument::Opening::unreadable) << bytes;
  }
}

}  // namespace
}  // namespace tarnwick::vision
