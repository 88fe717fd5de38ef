// A line of text as the engine read it from a page, in the page's pixels:
// the form in which readings are checked, compared and merged before they
// become the recognizer's observations.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "vision/recognizer.h"

namespace tarnwick::vision {

// A rectangle of pixels, origin at the picture's top left; right and bottom
// are exclusive, so an empty box has right <= left or bottom <= top.
struct PixelBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  PixelBox unitedWith(const PixelBox& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
            std::max(bottom, o.bottom)};
  }
};

// One line of text as the engine read it.
struct ReadLine {
  std::string text;      // Words separated by one blank.
  float confidence = 0;  // 0 to 1.
  PixelBox box;
  std::vector<RecognizedText::Glyph> glyphs;  // In text order, with their UTF-16 ranges.
};

}  // namespace tarnwick::vision
