/*
 * Opens a PDF held in memory with Poppler, picks the pages to scan, and draws one page into a
 * 32-bit Leptonica picture. open must come first: it sets Poppler's process-wide settings and ties
 * the document to bytes the object keeps. render then sizes the page through drawingOf, draws it
 * with Splash into an RGB bitmap of exactly that size, and copies that bitmap row by row into the
 * picture.
 */
#include "vision/pdf.h"

#include <leptonica/allheaders.h>
#include <poppler/Error.h>
#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/SplashOutputDev.h>
#include <poppler/Stream.h>
#include <poppler/splash/SplashBitmap.h>

#include <cmath>
#include <mutex>

namespace tarnwick::vision {

namespace {

// Poppler's settings, made once; its complaints about broken files go
// nowhere.
void preparePoppler() {
  // call_once sets globalParams and the silent error callback a single time, even when documents
  // are opened from several threads at once.
  static std::once_flag once;
  std::call_once(once, [] {
    globalParams = std::make_unique<GlobalParams>();
    setErrorCallback([](ErrorCategory, Goffset, const char*) {});
  });
}

}  // namespace

std::vector<int64_t> selectPages(const std::vector<int64_t>& pages, int64_t pageCount,
                                 int64_t maxPages) {
  std::vector<int64_t> selected;
  if (pages.empty()) {
    // With no page numbers given, the first pages are taken up to maxPages: pageCount 10 and
    // maxPages 3 give 0, 1, 2.
    for (int64_t i = 0; i < pageCount && static_cast<int64_t>(selected.size()) < maxPages; ++i) {
      selected.push_back(i);
    }
    return selected;
  }
  for (const int64_t page : pages) {
    if (static_cast<int64_t>(selected.size()) >= maxPages) break;
    // A number past the end is dropped: pages {2, 2, 9} with pageCount 5 give {1, 1}.
    if (page - 1 < pageCount) selected.push_back(page - 1);
  }
  return selected;
}

std::optional<Drawing> drawingOf(double w, double h, double scale) {
  const double longer = w <= h ? h : w;
  // A US Letter page of 612 × 792 points at scale 10 is capped to 4000 / 792 ≈ 5.05 pixels a
  // point, giving 3091 × 4000.
  const double cap = longer <= 1 ? kLongestSide : kLongestSide / longer;
  const double factor = cap < scale ? cap : scale;
  const double width = std::round(w * factor);
  const double height = std::round(h * factor);
  // Written so that a side that is not a number gives nothing too.
  if (!(width > 0) || !(height > 0) || width > kLongestSide || height > kLongestSide) {
    return std::nullopt;
  }
  return Drawing{factor, static_cast<int64_t>(width), static_cast<int64_t>(height)};
}

PdfDocument::PdfDocument(std::string bytes, std::unique_ptr<PDFDoc> document)
    : bytes_(std::move(bytes)), document_(std::move(document)) {}

PdfDocument::~PdfDocument() = default;

std::pair<PdfDocument::Opening, std::unique_ptr<PdfDocument>> PdfDocument::open(std::string bytes) {
  preparePoppler();
  // Empty bytes are turned away before any Poppler object is made.
  if (bytes.empty()) return {Opening::unreadable, nullptr};
  // The document reads from the bytes where they will stay: in the object.
  std::unique_ptr<PdfDocument> opened(new PdfDocument(std::move(bytes), nullptr));
  // MemStream reads bytes_ in place, so bytes_ is moved into the object first; declared before
  // document_, it is destroyed after it.
  auto* stream = new MemStream(opened->bytes_.data(), 0,
                               static_cast<Goffset>(opened->bytes_.size()), Object(objNull));
  opened->document_ = std::make_unique<PDFDoc>(stream);  // Takes the stream.
  if (!opened->document_->isOk()) {
    return {
        opened->document_->getErrorCode() == errEncrypted ? Opening::locked : Opening::unreadable,
        nullptr};
  }
  return {Opening::opened, std::move(opened)};
}

// A negative page count from Poppler counts as no pages.
int64_t PdfDocument::pageCount() const { return std::max(0, document_->getNumPages()); }

std::optional<Image> PdfDocument::render(int64_t index, double scale) const {
  if (index < 0 || index >= pageCount()) return std::nullopt;
  // Poppler numbers pages from 1.
  const int number = static_cast<int>(index) + 1;
  Page* page = document_->getPage(number);
  if (page == nullptr) return std::nullopt;
  const std::optional<Drawing> drawing =
      drawingOf(page->getMediaWidth(), page->getMediaHeight(), scale);
  if (!drawing) return std::nullopt;

  SplashColor white = {255, 255, 255};
  // The bitmap is RGB, 3 bytes a pixel, with rows padded to 4 bytes, on white paper.
  SplashOutputDev device(splashModeRGB8, 4, false, white);
  device.setFontAntialias(true);
  device.setVectorAntialias(true);
  device.setFreeTypeHinting(true, false);
  device.startDoc(document_.get());
  // The media box, uncropped, at the factor's resolution; the extra turn
  // undoes the page's own, so the page is drawn as its media box lies; the
  // slice is exactly the bitmap's size.
  const double dpi = 72 * drawing->factor;
  // A page turned 90 degrees is drawn with a turn of 270, which brings the total to 360.
  const int unturn = (360 - page->getRotate() % 360) % 360;
  document_->displayPageSlice(&device, number, dpi, dpi, unturn, true, false, false, 0, 0,
                              static_cast<int>(drawing->width), static_cast<int>(drawing->height));
  SplashBitmap* bitmap = device.getBitmap();
  // The copy below reads width × 3 bytes from each row, so the mode and size must be exactly as
  // asked.
  if (bitmap == nullptr || bitmap->getMode() != splashModeRGB8 ||
      bitmap->getWidth() != drawing->width || bitmap->getHeight() != drawing->height) {
    return std::nullopt;
  }

  Pix* pix = pixCreate(bitmap->getWidth(), bitmap->getHeight(), 32);
  if (pix == nullptr) return std::nullopt;
  Image image(pix);
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  const SplashColorConstPtr rows = bitmap->getDataPtr();
  for (int y = 0; y < bitmap->getHeight(); ++y) {
    // Each row starts at y × getRowSize, so the padding at the end of a row is skipped.
    const unsigned char* in = rows + static_cast<ptrdiff_t>(y) * bitmap->getRowSize();
    l_uint32* out = data + static_cast<ptrdiff_t>(y) * wpl;
    for (int x = 0; x < bitmap->getWidth(); ++x, in += 3)
      composeRGBPixel(in[0], in[1], in[2], out + x);
  }
  return image;
}

}  // namespace tarnwick::vision
