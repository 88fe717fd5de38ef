// The ink of a page that may be text, and how much of it a reading covers:
// the measure of whether a reading left printed text unread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "vision/read_line.h"

struct Pix;

namespace tarnwick::vision {

// The connected components of a thresholded page that are the size and
// shape of letters or parts of letters: specks, long thin rules, shapes far
// larger than the page's letters (frames, filled bars) and whatever lies in
// the pictures the engine found are left out. Light letters on a dark
// ground count too: the letter-shaped holes of the large shapes.
class TextInk {
 public:
  // binary: the page thresholded to 1 bit a pixel, ink set, not taken
  // over; nothing within the boxes of pictures counts.
  TextInk(Pix* binary, const std::vector<PixelBox>& pictures);
  ~TextInk();
  TextInk(const TextInk&) = delete;
  TextInk& operator=(const TextInk&) = delete;

  // The number of text-like ink pixels.
  int64_t pixels() const { return pixels_; }
  // The median height of the page's letter-sized components, in pixels (at
  // least 1): the scale for what counts as close.
  int componentHeight() const { return componentHeight_; }

  // The number of text-like ink pixels within area.
  int64_t pixelsIn(const PixelBox& area) const;
  // The number of text-like ink pixels within area that lie in none of
  // boxes.
  int64_t uncoveredIn(const PixelBox& area, const std::vector<PixelBox>& boxes) const;

  // Whether most of the ink within area is light letters on a dark ground.
  bool mostlyLight(const PixelBox& area) const;

  // The runs of pixel columns [from, to) of area, at least minWidth wide,
  // that hold no text-like ink and have such ink on both sides, left to
  // right; none where area meets a picture, whose ink is not known.
  std::vector<std::pair<int, int>> emptyColumns(const PixelBox& area, int minWidth) const;

  // A group of uncovered ink: its tight box and its number of pixels.
  struct Cluster {
    PixelBox box;
    int64_t pixels = 0;
  };
  // The ink that lies in none of boxes, gathered into clusters: two pieces
  // at most reachX pixels apart across and reachY down belong to one.
  std::vector<Cluster> uncoveredClusters(const std::vector<PixelBox>& boxes, int reachX,
                                         int reachY) const;

 private:
  // The ink less every box; the caller destroys it.
  Pix* uncoveredInk(const std::vector<PixelBox>& boxes) const;

  Pix* ink_ = nullptr;    // All text-like ink, light letters included.
  Pix* light_ = nullptr;  // Light letters only.
  std::vector<PixelBox> pictures_;
  int64_t pixels_ = 0;
  int componentHeight_ = 1;
};

}  // namespace tarnwick::vision
