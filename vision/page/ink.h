// The ink of a page that may be text: the connected components of the
// thresholded page that are the size and shape of letters or parts of
// letters, and the small marks (dots of punctuation) that belong to them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vision/page/pixel_box.h"
#include "vision/pix.h"

namespace tarnwick::vision {

// One connected piece of ink.
struct InkComponent {
  PixelBox box;
  // A hole of a large dark shape: light ink on a dark ground (title bars,
  // buttons).
  bool light = false;
};

// The text-like ink of a thresholded page. Left out: rules (table lines,
// underlines, borders); shapes far larger than the page's letters (frames,
// filled bars, pictures); and dark ink within the solid ones of those
// (filled bars, buttons), whose letter-shaped holes count as light letters
// instead.
class PageInk {
 public:
  // binary: the page thresholded to 1 bit a pixel, ink set; not taken over.
  explicit PageInk(Pix* binary);

  // Letter-sized components, dark and light.
  const std::vector<InkComponent>& letters() const { return letters_; }
  // Marks at most a third of a letter in size: punctuation, or noise.
  const std::vector<InkComponent>& marks() const { return marks_; }
  // Whether the page is speckled with noise: it has more marks than twice
  // its letters (a clean page has a mark for a few letters: dots of i and
  // j, punctuation).
  bool speckled() const { return marks_.size() > 2 * letters_.size(); }
  // The boxes of the solid shapes among the large ones (filled bars,
  // buttons, dark panels, pictures), whose holes are the light letters.
  const std::vector<PixelBox>& solidShapes() const { return solid_; }

  // A 1-bit picture of area with the given letters and marks painted in, at
  // their places relative to area's top left.
  PixPtr maskOf(const PixelBox& area, const std::vector<size_t>& letters,
                const std::vector<size_t>& marks) const;
  // A 1-bit picture of area with the solid large shapes painted in, their
  // holes filled: where light letters are, with all of their strokes (the
  // thinnest of which may be too faint for the letters themselves).
  PixPtr groundOf(const PixelBox& area) const;

 private:
  std::vector<InkComponent> letters_;
  std::vector<InkComponent> marks_;
  std::vector<PixPtr> letterImages_;  // The pixels of each letter, in its box.
  std::vector<PixPtr> markImages_;
  std::vector<PixelBox> solid_;
  PixPtr solidFilled_;  // The solid large shapes, their holes filled.
};

}  // namespace tarnwick::vision
