// PDF input: choosing the pages to scan and drawing one page as a picture.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vision/image.h"

namespace poppler {
class page;
}

namespace tarnwick::vision {

// The 0-based indexes of the pages to scan, in order: the given 1-based page
// numbers less one, those past the document dropped, order and repeats kept
// (every page when none are given), then the first maxPages of them.
std::vector<int64_t> selectPages(const std::vector<int64_t>& pages, int64_t pageCount,
                                 int64_t maxPages);

// How a page of w × h points is drawn: pixels per point, and the bitmap's
// size in pixels.
struct Drawing {
  double factor = 0;
  int64_t width = 0;
  int64_t height = 0;
};

// The drawing of a w × h point page at scale pixels per point, its longer
// side held to 4000 pixels; none when a side comes to no pixel.
std::optional<Drawing> drawingOf(double w, double h, double scale);

// The page's media box drawn onto opaque white as drawingOf sizes it, the
// box's lower-left corner at the bitmap's lower-left corner; none when
// nothing can be drawn.
std::optional<Image> render(const poppler::page& page, double scale);

}  // namespace tarnwick::vision
