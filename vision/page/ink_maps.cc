#include "vision/page/ink_maps.h"

#include <leptonica/allheaders.h>

namespace tarnwick::vision {

namespace {

// The grounds are the grey page with its features narrower than this many
// pixels, either way, filled in or taken out (a closing and an opening with
// a square this wide): broader than the strokes of the boldest print read
// (a stroke of 100-pixel bold print is under 20 pixels wide), so that no
// print is taken for ground. Bands, bubbles and buttons narrower than this
// stand out from the ground around them as large shapes, which are told
// from print by what they hold (see ink.h).
constexpr int kGroundSpan = 61;
// The darkest (lightest) pixel close around a pixel is looked for in a
// square this wide: as wide as the stroke of small print is, blurred.
constexpr int kCloseSpan = 7;
// The least contrast of print with its ground, in grey levels: the lightest
// grey print on white is some 100 levels from it, a dim comment on a dark
// editor 50, and the noise of photos and scans well under this.
constexpr int kFaint = 32;

// Sets in ink each pixel of grey that stands out from ground by at least
// half the contrast of extreme (the darkest or lightest pixel close
// around), a contrast of kFaint or more; darker when dark, lighter
// otherwise.
void markInk(Pix* grey, Pix* ground, Pix* extreme, bool dark, Pix* ink) {
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  const int wplGrey = pixGetWpl(grey), wplInk = pixGetWpl(ink);
  const l_uint32* greyData = pixGetData(grey);
  const l_uint32* groundData = pixGetData(ground);
  const l_uint32* extremeData = pixGetData(extreme);
  l_uint32* inkData = pixGetData(ink);
  for (int y = 0; y < h; ++y) {
    const ptrdiff_t row = static_cast<ptrdiff_t>(y) * wplGrey;
    l_uint32* inkRow = inkData + static_cast<ptrdiff_t>(y) * wplInk;
    for (int x = 0; x < w; ++x) {
      const int g = static_cast<int>(GET_DATA_BYTE(greyData + row, x));
      const int b = static_cast<int>(GET_DATA_BYTE(groundData + row, x));
      const int e = static_cast<int>(GET_DATA_BYTE(extremeData + row, x));
      const int contrast = dark ? b - e : e - b;
      const int depth = dark ? b - g : g - b;
      if (contrast >= kFaint && 2 * depth > contrast) SET_DATA_BIT(inkRow, x);
    }
  }
}

}  // namespace

PixPtr greyOf(Pix* page) {
  if (page == nullptr) return nullptr;
  if (pixGetDepth(page) == 32) return PixPtr(pixConvertRGBToGray(page, 0.299f, 0.587f, 0.114f));
  return PixPtr(pixConvertTo8(page, 0));
}

std::optional<InkMaps> inkMapsOf(PixPtr page) {
  if (!page || pixGetDepth(page.get()) != 8) return std::nullopt;
  InkMaps maps;
  maps.grey = std::move(page);
  Pix* const grey = maps.grey.get();
  maps.groundOfDark.reset(pixCloseGray(grey, kGroundSpan, kGroundSpan));
  maps.groundOfLight.reset(pixOpenGray(grey, kGroundSpan, kGroundSpan));
  const PixPtr darkest(pixErodeGray(grey, kCloseSpan, kCloseSpan));
  const PixPtr lightest(pixDilateGray(grey, kCloseSpan, kCloseSpan));
  maps.darkInk.reset(pixCreate(pixGetWidth(grey), pixGetHeight(grey), 1));
  maps.lightInk.reset(pixCreate(pixGetWidth(grey), pixGetHeight(grey), 1));
  if (!maps.groundOfDark || !maps.groundOfLight || !darkest || !lightest || !maps.darkInk ||
      !maps.lightInk) {
    return std::nullopt;
  }
  markInk(grey, maps.groundOfDark.get(), darkest.get(), true, maps.darkInk.get());
  markInk(grey, maps.groundOfLight.get(), lightest.get(), false, maps.lightInk.get());
  maps.range.reset(pixSubtractGray(nullptr, lightest.get(), darkest.get()));
  if (!maps.range) return std::nullopt;
  return maps;
}

}  // namespace tarnwick::vision
