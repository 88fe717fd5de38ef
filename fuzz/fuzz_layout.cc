// A page's layout, as the scanner finds it in the ink: a grey page drawn
// from the input (each four bytes fill one box of it with one of four
// levels) is split into letters and marks of either polarity, the letters
// gathered into lines and the lines put in reading order. Each letter and
// mark belongs to at most one line, a line holds the ink it was given, its
// letters run left to right, and the reading order reads every line once.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vision/page/ink.h"
#include "vision/page/ink_maps.h"
#include "vision/page/reading_order.h"
#include "vision/page/text_lines.h"

namespace vision = tarnwick::vision;

namespace {

constexpr int kSide = 256;

bool holds(const vision::PixelBox& outer, const vision::PixelBox& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

void checkOwnership(const std::vector<vision::TextLine>& lines,
                    const std::vector<vision::InkComponent>& letters,
                    const std::vector<vision::InkComponent>& marks) {
  std::vector<bool> letterTaken(letters.size(), false), markTaken(marks.size(), false);
  for (const vision::TextLine& line : lines) {
    if (line.letters.empty() || line.box.empty()) __builtin_trap();
    int lastLeft = line.box.left;
    for (const size_t i : line.letters) {
      if (i >= letters.size() || letterTaken[i]) __builtin_trap();
      letterTaken[i] = true;
      if (!holds(line.box, letters[i].box) || letters[i].light != line.light) __builtin_trap();
      if (letters[i].box.left < lastLeft) __builtin_trap();
      lastLeft = letters[i].box.left;
    }
    for (const size_t i : line.marks) {
      if (i >= marks.size() || markTaken[i]) __builtin_trap();
      markTaken[i] = true;
      if (!holds(line.box, marks[i].box)) __builtin_trap();
    }
  }
}

void checkOrder(const std::vector<vision::PixelBox>& boxes) {
  std::vector<size_t> order = vision::readingOrder(boxes);
  std::sort(order.begin(), order.end());
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] != i) __builtin_trap();
  }
  if (order.size() != boxes.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Pix* page = pixCreate(kSide, kSide, 8);
  pixSetAll(page);
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const int left = data[i], top = data[i + 1];
    const int width = (data[i + 2] & 0x7f) + 1, height = (data[i + 3] & 0x7f) + 1;
    const l_uint32 level = 85 * static_cast<l_uint32>((data[i + 2] >> 7) << 1 | data[i + 3] >> 7);
    Box* box = boxCreate(left, top, width, height);
    pixSetInRectArbitrary(page, box, level);
    boxDestroy(&box);
  }
  if (const std::optional<vision::InkMaps> maps = vision::inkMapsOf(vision::greyOf(page))) {
    const vision::PageInk ink(*maps);
    const std::vector<vision::TextLine> lines =
        vision::findTextLines(ink.letters(), ink.marks(), ink.noisy());
    checkOwnership(lines, ink.letters(), ink.marks());
    std::vector<vision::PixelBox> boxes;
    for (const vision::TextLine& line : lines) boxes.push_back(line.box);
    checkOrder(boxes);
  }
  pixDestroy(&page);

  // The same bytes as the boxes of lines, however they overlap.
  std::vector<vision::PixelBox> boxes;
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const int left = data[i] * 4, top = data[i + 1] * 4;
    boxes.push_back({left, top, left + data[i + 2] + 1, top + (data[i + 3] & 0x3f) + 1});
  }
  checkOrder(boxes);
  return 0;
}
