#include "vision/scan.h"

#include <chrono>
#include <cstdlib>
#include <memory>

#include "vision/analysis.h"
#include "vision/bounded.h"
#include "vision/input.h"
#include "vision/output.h"
#include "vision/pdf.h"

namespace tarnwick::vision {

namespace {

using Clock = std::chrono::system_clock;  // The wall clock, as the host sees time.

// What one picture of pixels may take, from its bytes or its page to its
// event: far more than real photos and pages need (a page of small print
// takes some 10 s of processor time a megapixel, a 100-megapixel photo about
// 11 bytes a pixel), and no more than that, however hostile the file.
TaskBounds pictureBounds(int64_t pixels) {
  const int64_t megapixels = (pixels + 999'999) / 1'000'000;
  return {.memoryBytes = (uint64_t{256} << 20) + 10 * static_cast<uint64_t>(pixels),
          .firstStepSeconds = 20,
          .cpuSeconds = static_cast<int>(80 + 20 * megapixels)};
}

int64_t elapsedMs(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The event of a page that could not be drawn: no size, nothing found.
EventObject fallbackPage(int64_t index) {
  return EventObject()
      .set("event", std::string("page"))
      .set("page", index + 1)
      .set("lines", std::vector<EventObject>{})
      .set("sensitive", std::vector<EventObject>{});
}

// The event of a recognised picture: its size, its findings and, unless only
// findings are asked for, its lines.
EventObject recognised(std::string_view name, int64_t width, int64_t height, const Options& options,
                       Analysis analysis) {
  EventObject event;
  event.set("event", std::string(name)).set("width", width).set("height", height);
  if (!options.sensitiveOnly) event.set("lines", std::move(analysis.lines));
  event.set("sensitive", std::move(analysis.sensitive));
  return event;
}

// One page's turn: drawn, recognised and reported, or the fallback event
// when it cannot be drawn.
void scanPage(const PdfDocument& document, int64_t index, const Options& options) {
  if (const std::optional<Image> image = document.render(index, options.scale)) {
    endFirstStep();
    emit(recognised("page", image->width(), image->height(), options, analyze(*image, options))
             .set("page", index + 1));
  } else {
    emit(fallbackPage(index));
  }
}

}  // namespace

void scanImage(const Options& options) {
  const std::optional<std::string> bytes = readInput(options.path);
  const std::optional<ImageSize> size = bytes ? imageSize(*bytes) : std::nullopt;
  if (!size || !size->decodable()) fail("cannot read image");

  // The image is decoded in the bounded child too: a decoder's trouble with
  // a hostile file ends there. A picture that cannot be decoded and read
  // within the bounds is one the scanner cannot read. The child loads the
  // models itself: with one picture to read, loading them here first would
  // only make the child dearer to start.
  runTasks(
      1, pictureBounds(size->width * size->height),
      [&](size_t) {
        const std::optional<Image> image = decodeImage(*bytes);
        if (!image) fail("cannot read image");
        endFirstStep();
        const Clock::time_point start = Clock::now();
        Analysis analysis = analyze(*image, options);
        const int64_t width = image->width();
        const int64_t height = image->height();
        const int64_t ms = elapsedMs(start);
        emit(recognised("frame", width, height, options, std::move(analysis)).set("ms", ms));
      },
      [](size_t) { fail("cannot read image"); });
}

void scanPdf(const Options& options) {
  std::optional<std::string> bytes = readInput(options.path);
  if (!bytes) fail("cannot read pdf");
  auto [opening, document] = PdfDocument::open(std::move(*bytes));
  if (opening == PdfDocument::Opening::unreadable) fail("cannot read pdf");
  if (opening == PdfDocument::Opening::locked) fail("pdf is locked");
  const int64_t pageCount = document->pageCount();
  const std::vector<int64_t> selection = selectPages(options.pages, pageCount, options.maxPages);

  // The models are loaded here, once: a child started after a page that
  // failed finds them loaded.
  if (!selection.empty()) prepareAnalysis(options);
  emit(EventObject().set("event", std::string("start")).set("pages", pageCount));
  const Clock::time_point start = Clock::now();
  // Pages are drawn and read in a child process, page after page; a page
  // that cannot be drawn and read within the bounds falls back as one that
  // cannot be drawn.
  runTasks(
      selection.size(), pictureBounds(kLongestSide * kLongestSide),
      [&, &opened = *document](size_t i) { scanPage(opened, selection[i], options); },
      [&](size_t i) { emit(fallbackPage(selection[i])); });
  emit(EventObject()
           .set("event", std::string("done"))
           .set("pages", pageCount)
           .set("read", static_cast<int64_t>(selection.size()))
           .set("ms", elapsedMs(start)));
}

}  // namespace tarnwick::vision
