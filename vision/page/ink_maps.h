// Where a page's print may be, in either polarity: dark print on a lighter
// ground, or light print on a darker one. The page is seen in grey as the
// eye weighs its colours, and each pixel is measured against the grounds
// around it, so that a dark page, a coloured band or bubble, a shadow or a
// grey scan is read as a white page is.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "vision/pix.h"

struct Pix;

namespace tarnwick::vision {

struct InkMaps {
  // The page in grey, 8 bits a pixel: luminance, so that a yellow or a blue
  // ground is light or dark as it looks.
  PixPtr grey;
  // 1 bit a pixel, set where the pixel stands out from its ground: darker
  // than the ground of dark print (lighter than that of light print) by at
  // least half of the contrast of the darkest (lightest) pixel close around
  // it, and that contrast is no less than faint print has.
  PixPtr darkInk;
  PixPtr lightInk;
  // The smooth maps, on the page halved (pixel (x, y) of the page is pixel
  // (x / 2, y / 2) of them), 8 bits a pixel:
  // - the ground under dark print: grey with everything darker than its
  //   surroundings and narrower than a broad stroke filled in (over a light
  //   ground it is that ground; over a dark region wider than that, the
  //   region); and under light print, everything lighter taken out;
  // - the darkest and the lightest pixel close around each pixel (as close
  //   as a stroke of small print is wide).
  PixPtr halfGroundOfDark;
  PixPtr halfGroundOfLight;
  PixPtr halfDarkest;
  PixPtr halfLightest;

  // The ground under dark (light) print at pixel (x, y) of the page.
  int groundAt(int x, int y, bool light) const {
    return levelAt(light ? halfGroundOfLight.get() : halfGroundOfDark.get(), x, y);
  }
  // The difference between the lightest and the darkest pixel close around
  // pixel (x, y) of the page: the sharpness of the edges there.
  int rangeAt(int x, int y) const {
    return levelAt(halfLightest.get(), x, y) - levelAt(halfDarkest.get(), x, y);
  }

 private:
  static int levelAt(Pix* half, int x, int y);
};

// A histogram of grey levels.
struct GreyLevels {
  std::array<int64_t, 256> counts{};
  int64_t total = 0;

  void add(uint32_t level) {
    ++counts[level & 255];
    ++total;
  }
  // The level that hundredths of the pixels reach, counted from the dark
  // end (from the light end, fromLight): the first level at which that
  // many have been seen. -1 when there are none.
  int reached(int hundredths, bool fromLight) const;
};

// The page (1, 8 or 32 bits a pixel, no colour map) in grey, as InkMaps
// holds it; none when it cannot be made (out of memory).
PixPtr greyOf(Pix* page);

// The maps of a page in grey (8 bits a pixel), which they take over; none
// when they cannot be made.
std::optional<InkMaps> inkMapsOf(PixPtr grey);

}  // namespace tarnwick::vision
