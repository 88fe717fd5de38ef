// Reading a whole page with the engine so that no printed text is left
// unread: the page is read with automatic layout analysis, its text-like ink
// is checked against the glyphs read, and whatever ink no glyph covers is
// read again on its own.
#pragma once

#include <optional>
#include <vector>

#include "vision/ink.h"
#include "vision/read_line.h"

struct Pix;

namespace tesseract {
class TessBaseAPI;
}

namespace tarnwick::vision {

// The lines of page in reading order; none when the engine fails.
std::optional<std::vector<ReadLine>> readPage(tesseract::TessBaseAPI& engine, Pix* page);

// Which lines of a reading are in doubt, so that the ink under them counts
// as unread: lines the engine read as vertical text; lines that overlap
// another by a quarter of the smaller box (the same ink read twice); and
// lines on the same rows as another, at most reach pixels apart across (one
// printed line read in pieces, whose order the engine may have turned
// round). Lines share rows when they share more than half the height of
// the lower one.
std::vector<bool> doubtfulLines(const std::vector<ReadLine>& lines, int reach);

// A part of the page to read again: ink that no line covered, or a line
// whose reading is in doubt, with the lines of the first reading that share
// its rows close by (they are read again with it, since they may hold only
// part of what is printed there).
struct Region {
  PixelBox box;
  std::vector<size_t> lines;  // Indexes into the first reading, ascending.
};

// The regions to read again from the boxes that need it (seeds), given the
// lines of the first reading: a region takes in every line whose box meets
// its own, or that shares its rows and lies at most reach pixels away
// across; regions that are near each other in the same way become one.
std::vector<Region> regionsToReread(const std::vector<PixelBox>& seeds,
                                    const std::vector<ReadLine>& lines, int reach);

}  // namespace tarnwick::vision
