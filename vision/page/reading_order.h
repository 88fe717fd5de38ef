// The order in which the lines of a page are read: down each column, the
// columns from left to right, and what spans several columns where it
// stands.
#pragma once

#include <vector>

#include "vision/page/pixel_box.h"

namespace tarnwick::vision {

// The order of the boxes (each one line of text) as indexes into boxes.
// Lines that follow one another down the page, each the only line right
// under the one before and that one the only line right above it (a line
// is right under another when it shares some of its columns and no line
// between them does), with no other line between them and beside them
// closer than a gutter, make a block, read from top to bottom. One block
// comes before another when it stands above it in columns they share, or
// wholly left of it with a gutter between them (at least the height of the
// lower line of the two) on rows they share, or with no line between them
// that reaches across both (a column before the next, down to a line that
// spans both); otherwise, when neither does, the higher one comes first.
// A page of thousands of lines, or hundreds of blocks, is read from the top
// down, then from the left (blocks, or lines), so that the time stays
// bounded.
std::vector<size_t> readingOrder(const std::vector<PixelBox>& boxes);

}  // namespace tarnwick::vision
