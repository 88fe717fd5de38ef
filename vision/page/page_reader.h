// Reading a whole page: its printed lines are found in its own ink, each is
// read on its own, and they are put in reading order. No line is read as
// anything but horizontal text, and the engine's layout analysis, which
// drops short lines, labels and whole columns on clean pages, plays no
// part.
#pragma once

#include <optional>
#include <vector>

#include "vision/page/line_reader.h"
#include "vision/page/read_line.h"

struct Pix;

namespace tarnwick::vision {

// The lines of page in reading order; none when the page cannot be
// thresholded. thresholder is one of the reader's engines, which are
// otherwise left as they were.
std::optional<std::vector<ReadLine>> readPage(LineReader& reader,
                                              tesseract::TessBaseAPI& thresholder, Pix* page);

}  // namespace tarnwick::vision
