// Printed lines found in a page's ink: letters that stand side by side on
// the same rows, close enough to be one line (word spaces included, and
// the runs of blank cells between the columns of monospaced print; the
// gutter between columns or the cells of a table not), with the marks and
// the letter parts above and below them that belong to them.
#pragma once

#include <cstddef>
#include <vector>

#include "vision/page/ink.h"

namespace tarnwick::vision {

struct TextLine {
  PixelBox box;                 // Of all its ink.
  std::vector<size_t> letters;  // Indexes into the letters, left to right.
  std::vector<size_t> marks;    // Indexes into the marks.
  bool light = false;           // Light ink on a dark ground.
  int contrast = 0;             // Of its letters, the median; 0 when not known.
  // The grounds of its leftmost and rightmost letters (InkComponent::ground).
  int groundLeft = -1;
  int groundRight = -1;
};

// The lines of letters and marks (PageInk's lists), top to bottom. A line
// less high than any print that can be read is left out, and so is a mark
// near no line: it is noise, not punctuation; on a noisy page, only
// marks right next to a line are taken.
std::vector<TextLine> findTextLines(const std::vector<InkComponent>& letters,
                                    const std::vector<InkComponent>& marks, bool noisy);

}  // namespace tarnwick::vision
