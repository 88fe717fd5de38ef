// Rules and frames apart from the print they touch: the thin straight runs
// of a piece of ink (table lines, underlines, borders, the sides of boxes
// and cells) taken out of it, and what is left of it cut into connected
// pieces.
#pragma once

#include <optional>
#include <vector>

#include "vision/page/pixel_box.h"
#include "vision/pix.h"

struct Pix;

namespace tarnwick::vision {

// What is left of a piece of ink once its rules are taken out.
struct RulesApart {
  // The rules alone (with the short sides of frames and the crumbs left
  // where rules cross), 1 bit a pixel, in the piece's box.
  PixPtr rules;
  // The connected pieces left, boxes relative to the piece's box.
  struct Rest {
    PixelBox box;
    PixPtr image;
  };
  std::vector<Rest> rest;
  // Whether the rules are one rule alone (an underline, a strike-through),
  // on which print may be drawn: the foot of a letter standing on it is
  // its own row.
  bool lone = false;
};

// Takes the rules out of image (1 bit a pixel, one connected piece of ink):
// its thin straight runs of ink, across or down, longer than the strokes of
// print of a page of the given scale (the median height of its ink) run,
// where they make at least leastRuled hundredths of its ink. Nothing when
// the piece holds no such rules.
std::optional<RulesApart> rulesTakenOut(Pix* image, int scale, int leastRuled);

}  // namespace tarnwick::vision
