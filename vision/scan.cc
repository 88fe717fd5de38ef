#include "vision/scan.h"

#include "vision/output.h"

namespace tarnwick::vision {

// Reading images and PDFs is not built yet: a valid command line ends here.
void scanImage(const Options&) { fail("scan-image is not available yet"); }

void scanPdf(const Options&) { fail("scan-pdf is not available yet"); }

}  // namespace tarnwick::vision
