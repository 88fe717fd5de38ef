// A line of text as the engine read it from a page, in the page's pixels:
// the form in which readings are checked, compared and merged before they
// become the recognizer's observations.
#pragma once

#include <string>
#include <vector>

#include "vision/page/pixel_box.h"
#include "vision/recognizer.h"

namespace tarnwick::vision {

// One line of text as the engine read it.
struct ReadLine {
  std::string text;      // Words separated by one blank.
  float confidence = 0;  // 0 to 1.
  PixelBox box;
  std::vector<RecognizedText::Glyph> glyphs;  // In text order, with their UTF-16 ranges.
  // The engine's confidence in each glyph alone, 0 to 100.
  std::vector<float> certainties;
};

}  // namespace tarnwick::vision
