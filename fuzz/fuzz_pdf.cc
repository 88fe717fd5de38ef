// PDF bytes, as scan-pdf gets them: a document opens or is refused, and
// each of its first pages is drawn within the bounds of a page (in a child
// process, at a small scale) or given up; either way the turn ends, with at
// most one line written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vision/bounded.h"
#include "vision/output.h"
#include "vision/pdf.h"

namespace vision = tarnwick::vision;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [opening, document] =
      vision::PdfDocument::open(std::string(reinterpret_cast<const char*>(data), size));
  if (opening != vision::PdfDocument::Opening::opened) {
    if (document) __builtin_trap();
    return 0;
  }
  if (!document || document->pageCount() < 0) __builtin_trap();
  const std::vector<int64_t> pages = vision::selectPages({}, document->pageCount(), 2);
  constexpr vision::TaskBounds kBounds{
      .memoryBytes = uint64_t{256} << 20, .firstStepSeconds = 2, .cpuSeconds = 2};
  size_t given = 0;
  // The child writes to this process's standard output; the fuzzer's own
  // report goes to standard error.
  vision::runTasks(
      pages.size(), kBounds,
      [&, &opened = *document](size_t i) {
        if (const std::optional<vision::Image> image = opened.render(pages[i], 0.05)) {
          if (image->width() > vision::kLongestSide || image->height() > vision::kLongestSide) {
            __builtin_trap();
          }
          vision::emitLines(std::to_string(image->width()) + "\n");
        }
      },
      [&](size_t) { ++given; });
  if (given > pages.size()) __builtin_trap();
  return 0;
}
