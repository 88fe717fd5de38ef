#include "vision/analysis.h"

namespace tarnwick::vision {

// Text recognition is not built yet: every picture reads as holding no text.
Analysis analyze(const Image&, const Options&) { return {}; }

}  // namespace tarnwick::vision
