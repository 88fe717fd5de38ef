// Where a block of lines read on its own goes among the lines of a page.
#pragma once

#include <vector>

#include "vision/read_line.h"

namespace tarnwick::vision {

// Whether a comes before b in reading order, among lines: a stands above b
// in columns they share; or a stands wholly left of b, on rows they share
// or with no line of lines between them that reaches across both (so a
// column is read before the column on its right, down to a line that spans
// them both). Boxes may overlap by a quarter of the smaller one's extent and
// still count as apart.
bool readsBefore(const PixelBox& a, const PixelBox& b, const std::vector<ReadLine>& lines);

// Inserts block (lines in their own order, making one box together) into
// lines (in reading order), keeping the order of both: just before the
// first line that the block reads before, unless a line that reads before
// the block comes later, then just after the last such line; when no line
// constrains it, before the first line that starts lower down.
void insertBlock(std::vector<ReadLine>& lines, std::vector<ReadLine> block);

}  // namespace tarnwick::vision
