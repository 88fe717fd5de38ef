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

// Sets in darkInk (lightInk) each pixel of the page that stands out from
// the ground of dark (light) print by at least half the contrast of the
// darkest (lightest) pixel close around, a contrast of kFaint or more.
void markInk(InkMaps& maps) {
  Pix* const grey = maps.grey.get();
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  const int wplGrey = pixGetWpl(grey), wplInk = pixGetWpl(maps.darkInk.get());
  const int wplHalf = pixGetWpl(maps.halfDarkest.get());
  const l_uint32* greyData = pixGetData(grey);
  const l_uint32* groundOfDark = pixGetData(maps.halfGroundOfDark.get());
  const l_uint32* groundOfLight = pixGetData(maps.halfGroundOfLight.get());
  const l_uint32* darkest = pixGetData(maps.halfDarkest.get());
  const l_uint32* lightest = pixGetData(maps.halfLightest.get());
  l_uint32* darkData = pixGetData(maps.darkInk.get());
  l_uint32* lightData = pixGetData(maps.lightInk.get());
  for (int y = 0; y < h; ++y) {
    const l_uint32* greyRow = greyData + static_cast<ptrdiff_t>(y) * wplGrey;
    const ptrdiff_t half = static_cast<ptrdiff_t>(y / 2) * wplHalf;
    l_uint32* darkRow = darkData + static_cast<ptrdiff_t>(y) * wplInk;
    l_uint32* lightRow = lightData + static_cast<ptrdiff_t>(y) * wplInk;
    for (int x = 0; x < w; ++x) {
      const int g = static_cast<int>(GET_DATA_BYTE(greyRow, x));
      const int groundDark = static_cast<int>(GET_DATA_BYTE(groundOfDark + half, x / 2));
      const int groundLight = static_cast<int>(GET_DATA_BYTE(groundOfLight + half, x / 2));
      const int dark = groundDark - static_cast<int>(GET_DATA_BYTE(darkest + half, x / 2));
      const int light = static_cast<int>(GET_DATA_BYTE(lightest + half, x / 2)) - groundLight;
      if (dark >= kFaint && 2 * (groundDark - g) > dark) SET_DATA_BIT(darkRow, x);
      if (light >= kFaint && 2 * (g - groundLight) > light) SET_DATA_BIT(lightRow, x);
    }
  }
}

// The page halved, each pixel of the half the darkest (lightest) of the
// four it stands for. The grounds and the extremes close around a pixel
// are found on it, a quarter of the work, and are off by a pixel at most
// where they change.
PixPtr halved(Pix* grey, bool darkest) {
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  const PixPtr even(pixAddRepeatedBorder(grey, 0, w % 2, 0, h % 2));
  if (!even) return nullptr;
  return PixPtr(pixScaleGrayMinMax(even.get(), 2, 2, darkest ? L_CHOOSE_MIN : L_CHOOSE_MAX));
}

}  // namespace

int GreyLevels::reached(int hundredths, bool fromLight) const {
  if (total == 0) return -1;
  int64_t seen = 0;
  for (int k = 0; k < 256; ++k) {
    const int level = fromLight ? 255 - k : k;
    seen += counts[static_cast<size_t>(level)];
    if (100 * seen >= hundredths * total) return level;
  }
  return fromLight ? 0 : 255;
}

int InkMaps::levelAt(Pix* half, int x, int y) {
  return static_cast<int>(
      GET_DATA_BYTE(pixGetData(half) + static_cast<ptrdiff_t>(y / 2) * pixGetWpl(half), x / 2));
}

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
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  const PixPtr darkHalf = halved(grey, true);
  const PixPtr lightHalf = halved(grey, false);
  if (!darkHalf || !lightHalf) return std::nullopt;
  const int groundSpan = kGroundSpan / 2 | 1, closeSpan = kCloseSpan / 2 | 1;
  maps.halfGroundOfDark.reset(pixCloseGray(lightHalf.get(), groundSpan, groundSpan));
  maps.halfGroundOfLight.reset(pixOpenGray(darkHalf.get(), groundSpan, groundSpan));
  maps.halfDarkest.reset(pixErodeGray(darkHalf.get(), closeSpan, closeSpan));
  maps.halfLightest.reset(pixDilateGray(lightHalf.get(), closeSpan, closeSpan));
  maps.darkInk.reset(pixCreate(w, h, 1));
  maps.lightInk.reset(pixCreate(w, h, 1));
  if (!maps.halfGroundOfDark || !maps.halfGroundOfLight || !maps.halfDarkest ||
      !maps.halfLightest || !maps.darkInk || !maps.lightInk) {
    return std::nullopt;
  }
  markInk(maps);
  return maps;
}

}  // namespace tarnwick::vision
