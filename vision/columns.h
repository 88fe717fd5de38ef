// Columns: a line the engine read across the gutter between two columns is
// cut there, and what stands beyond a gutter is read after the column
// before it.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "vision/read_line.h"

namespace tarnwick::vision {

// The gutters inside a line's box, left to right: runs of columns [from,
// to) of pixels without ink, wide enough to part two columns of text.
using GutterFinder = std::function<std::vector<std::pair<int, int>>(const PixelBox&)>;

// Cuts every line of lines at the gutters that gutters finds in its box
// (between the glyphs on either side; the blank there is dropped), then
// moves the pieces beyond each gutter, gathered by column, to the place
// that reading order gives them (insertBlock). Lines without a gutter stay
// as they are, in their order.
void cutAtGutters(std::vector<ReadLine>& lines, const GutterFinder& gutters);

// The piece of line that holds its glyphs [from, to) (from < to) and its
// pixel columns [left, right): its text from the first of those glyphs to
// the last, their ranges counted from there, its box those columns of the
// line's rows.
ReadLine pieceOf(const ReadLine& line, size_t from, size_t to, int left, int right);

}  // namespace tarnwick::vision
