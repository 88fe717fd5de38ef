#include "vision/scan.h"

#include <chrono>
#include <memory>

#include "vision/analysis.h"
#include "vision/input.h"
#include "vision/output.h"
#include "vision/pdf.h"

namespace tarnwick::vision {

namespace {

using Clock = std::chrono::system_clock;  // The wall clock, as the host sees time.

int64_t elapsedMs(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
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

}  // namespace

void scanImage(const Options& options) {
  std::optional<Image> image;
  if (std::optional<std::string> bytes = readInput(options.path)) image = decodeImage(*bytes);
  if (!image) fail("cannot read image");

  const Clock::time_point start = Clock::now();
  Analysis analysis = analyze(*image, options);
  const int64_t width = image->width();
  const int64_t height = image->height();
  const int64_t ms = elapsedMs(start);
  emit(recognised("frame", width, height, options, std::move(analysis)).set("ms", ms));
}

void scanPdf(const Options& options) {
  std::optional<std::string> bytes = readInput(options.path);
  if (!bytes) fail("cannot read pdf");
  auto [opening, document] = PdfDocument::open(std::move(*bytes));
  if (opening == PdfDocument::Opening::unreadable) fail("cannot read pdf");
  if (opening == PdfDocument::Opening::locked) fail("pdf is locked");
  const int64_t pageCount = document->pageCount();
  const std::vector<int64_t> selection = selectPages(options.pages, pageCount, options.maxPages);

  emit(EventObject().set("event", std::string("start")).set("pages", pageCount));
  const Clock::time_point start = Clock::now();
  for (const int64_t index : selection) {
    // Everything of one page goes before the next page is fetched.
    const std::optional<Image> image = document->render(index, options.scale);
    if (image) {
      emit(recognised("page", image->width(), image->height(), options, analyze(*image, options))
               .set("page", index + 1));
    } else {
      emit(EventObject()
               .set("event", std::string("page"))
               .set("page", index + 1)
               .set("lines", std::vector<EventObject>{})
               .set("sensitive", std::vector<EventObject>{}));
    }
  }
  emit(EventObject()
           .set("event", std::string("done"))
           .set("pages", pageCount)
           .set("read", static_cast<int64_t>(selection.size()))
           .set("ms", elapsedMs(start)));
}

}  // namespace tarnwick::vision
