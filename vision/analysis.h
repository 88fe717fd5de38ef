// Recognition of one picture: its lines and the sensitive data in them.
#pragma once

#include <vector>

#include "vision/event.h"
#include "vision/image.h"
#include "vision/options.h"

namespace tarnwick::vision {

// JSON-ready records: line records and sensitive records.
struct Analysis {
  std::vector<EventObject> lines;
  std::vector<EventObject> sensitive;
};

// Recognises the text of image under options. A recognition failure ends
// the process through fail.
Analysis analyze(const Image& image, const Options& options);

}  // namespace tarnwick::vision
