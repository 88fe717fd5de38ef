// Pixel geometry shared by the page reader: rectangles of a picture's
// pixels.
#pragma once

#include <algorithm>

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

}  // namespace tarnwick::vision
