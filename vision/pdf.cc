#include "vision/pdf.h"

#include <leptonica/allheaders.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnwick::vision {

namespace {

constexpr double kLongestSide = 4000;

// The rotation that undoes the page's own, so the page is drawn as its media
// box lies.
poppler::rotation_enum upright(const poppler::page& page) {
  switch (page.orientation()) {
    case poppler::page::landscape:
      return poppler::rotate_270;
    case poppler::page::upside_down:
      return poppler::rotate_180;
    case poppler::page::seascape:
      return poppler::rotate_90;
    case poppler::page::portrait:
      break;
  }
  return poppler::rotate_0;
}

// Copies the ARGB32 picture onto canvas with its top-left pixel at (left,
// top), leaving out what falls outside.
void paste(const poppler::image& picture, int64_t left, int64_t top, Pix* canvas) {
  const int64_t canvasWidth = pixGetWidth(canvas);
  const int64_t canvasHeight = pixGetHeight(canvas);
  const int64_t fromX = std::max<int64_t>(0, -left);
  const int64_t toX = std::min<int64_t>(picture.width(), canvasWidth - left);
  const int64_t fromY = std::max<int64_t>(0, -top);
  const int64_t toY = std::min<int64_t>(picture.height(), canvasHeight - top);
  l_uint32* data = pixGetData(canvas);
  const int wpl = pixGetWpl(canvas);
  for (int64_t y = fromY; y < toY; ++y) {
    const char* row = picture.const_data() + y * picture.bytes_per_row();
    l_uint32* out = data + (y + top) * wpl + left;
    for (int64_t x = fromX; x < toX; ++x) {
      uint32_t argb;
      std::memcpy(&argb, row + 4 * x, 4);  // 0xAARRGGBB, opaque over white paper.
      composeRGBPixel((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, out + x);
    }
  }
}

}  // namespace

std::vector<int64_t> selectPages(const std::vector<int64_t>& pages, int64_t pageCount,
                                 int64_t maxPages) {
  std::vector<int64_t> selected;
  if (pages.empty()) {
    for (int64_t i = 0; i < pageCount && static_cast<int64_t>(selected.size()) < maxPages; ++i) {
      selected.push_back(i);
    }
    return selected;
  }
  for (const int64_t page : pages) {
    if (static_cast<int64_t>(selected.size()) >= maxPages) break;
    if (page - 1 < pageCount) selected.push_back(page - 1);
  }
  return selected;
}

std::optional<Drawing> drawingOf(double w, double h, double scale) {
  const double longer = w <= h ? h : w;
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

std::optional<Image> render(const poppler::page& page, double scale) {
  const poppler::rectf media = page.page_rect(poppler::media_box);
  const std::optional<Drawing> drawing = drawingOf(media.width(), media.height(), scale);
  if (!drawing) return std::nullopt;

  Pix* canvasPix =
      pixCreate(static_cast<int>(drawing->width), static_cast<int>(drawing->height), 32);
  if (canvasPix == nullptr) return std::nullopt;
  Image canvas(canvasPix);
  pixSetAllArbitrary(canvas.pix(), 0xFFFFFF00);  // Opaque white.

  // The renderer draws the crop box (the part of the media box shown), with
  // its top-left corner at the picture's first pixel; it goes where the
  // media box's transform puts it.
  poppler::page_renderer renderer;
  renderer.set_paper_color(0xFFFFFFFF);
  renderer.set_image_format(poppler::image::format_argb32);
  renderer.set_render_hints(poppler::page_renderer::antialiasing |
                            poppler::page_renderer::text_antialiasing |
                            poppler::page_renderer::text_hinting);
  const double dpi = 72 * drawing->factor;
  const poppler::image picture =
      renderer.render_page(&page, dpi, dpi, -1, -1, -1, -1, upright(page));
  if (!picture.is_valid() || picture.format() != poppler::image::format_argb32) return std::nullopt;
  const poppler::rectf crop = page.page_rect(poppler::crop_box);
  const auto left = static_cast<int64_t>(std::lround((crop.x() - media.x()) * drawing->factor));
  const auto top =
      static_cast<int64_t>(std::lround(static_cast<double>(drawing->height) -
                                       (crop.y() + crop.height() - media.y()) * drawing->factor));
  paste(picture, left, top, canvas.pix());
  return canvas;
}

}  // namespace tarnwick::vision
