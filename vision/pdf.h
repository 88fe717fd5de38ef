// PDF input: opening a document, choosing the pages to scan and drawing one
// page as a picture.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vision/image.h"

class PDFDoc;

namespace tarnwick::vision {

// The 0-based indexes of the pages to scan, in order: the given 1-based page
// numbers less one, those past the document dropped, order and repeats kept
// (every page when none are given), then the first maxPages of them.
std::vector<int64_t> selectPages(const std::vector<int64_t>& pages, int64_t pageCount,
                                 int64_t maxPages);

// The longer side of a drawn page, in pixels, at most.
inline constexpr int64_t kLongestSide = 4000;

// How a page of w × h points is drawn: pixels per point, and the bitmap's
// size in pixels.
struct Drawing {
  double factor = 0;
  int64_t width = 0;
  int64_t height = 0;
};

// The drawing of a w × h point page at scale pixels per point, its longer
// side held to 4000 pixels; none when a side comes to no pixel.
std::optional<Drawing> drawingOf(double w, double h, double scale);

// A PDF document read from bytes, which it keeps.
class PdfDocument {
 public:
  enum class Opening { opened, unreadable, locked };

  // Opens bytes as a PDF: unreadable when they are none, locked when the
  // document is encrypted and opens only with a password (none is tried).
  static std::pair<Opening, std::unique_ptr<PdfDocument>> open(std::string bytes);

  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  int64_t pageCount() const;

  // The media box of the page at index (0-based) drawn onto opaque white as
  // drawingOf sizes it, the box's lower-left corner at the bitmap's
  // lower-left corner and nothing cropped; the page's own rotation is not
  // applied. None when there is no such page or nothing can be drawn.
  std::optional<Image> render(int64_t index, double scale) const;

 private:
  PdfDocument(std::string bytes, std::unique_ptr<PDFDoc> document);

  std::string bytes_;  // What document reads from; outlives it.
  std::unique_ptr<PDFDoc> document_;
};

}  // namespace tarnwick::vision
