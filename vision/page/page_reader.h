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

// The lines of page in reading order; none when the page's ink cannot be
// measured (out of memory).
std::optional<std::vector<ReadLine>> readPage(LineReader& reader, Pix* page);

}  // namespace tarnwick::vision
