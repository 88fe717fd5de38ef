// Scanning one input: an image ("scan-image") or the pages of a PDF
// ("scan-pdf"). Each returns once its last event is written; a failure ends
// the process through fail.
#pragma once

#include "vision/options.h"

namespace tarnwick::vision {

// Writes the "frame" event of the image at options.path.
void scanImage(const Options& options);

// Writes "start", one "page" event per selected page, and "done".
void scanPdf(const Options& options);

}  // namespace tarnwick::vision
