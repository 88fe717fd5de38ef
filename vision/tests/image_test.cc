#include "vision/image.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tarnwick::vision {
namespace {

// A w × h picture of the given depth, white with a black square at the top
// left; with alpha, its right half is fully transparent black.
Pix* testPix(int w, int h, int depth, bool alpha = false) {
  Pix* pix = pixCreate(w, h, depth);
  pixSetAll(pix);  // All ones: white for depths above 1, black for 1.
  if (depth == 1) pixClearAll(pix);
  for (int y = 0; y < h / 4; ++y) {
    for (int x = 0; x < w / 4; ++x) pixSetPixel(pix, x, y, depth == 1 ? 1 : 0);
  }
  if (alpha) {
    pixSetSpp(pix, 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        l_uint32 value = 0;  // Transparent black.
        if (x < w / 2) pixGetPixel(pix, x, y, &value), value |= 0xFF;
        pixSetPixel(pix, x, y, value);
      }
    }
  }
  return pix;
}

std::string encoded(Pix* pix, int format) {
  l_uint8* data = nullptr;
  size_t size = 0;
  const bool written = pixWriteMem(&data, &size, pix, format) == 0;
  pixDestroy(&pix);
  EXPECT_TRUE(written) << format;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  lept_free(data);
  return bytes;
}

// The red, green and blue of the pixel at x, y, as 0xRRGGBB.
uint32_t rgbAt(const Image& image, int x, int y) {
  l_uint32 value = 0;
  pixGetPixel(image.pix(), x, y, &value);
  if (pixGetDepth(image.pix()) == 32) return value >> 8;
  if (pixGetDepth(image.pix()) == 1) return value ? 0 : 0xFFFFFF;
  return value * 0x010101;
}

TEST(DecodeImage, ReadsEveryFormatWithItsSize) {
  struct Case {
    const char* label;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"png rgb", encoded(testPix(40, 30, 32), IFF_PNG)},
      {"png grey", encoded(testPix(40, 30, 8), IFF_PNG)},
      {"png 16-bit grey", encoded(testPix(40, 30, 16), IFF_PNG)},
      {"png bilevel", encoded(testPix(40, 30, 1), IFF_PNG)},
      {"jpeg", encoded(testPix(40, 30, 32), IFF_JFIF_JPEG)},
      {"gif", encoded(testPix(40, 30, 8), IFF_GIF)},
      {"tiff", encoded(testPix(40, 30, 32), IFF_TIFF)},
      {"webp", encoded(testPix(40, 30, 32), IFF_WEBP)},
      {"bmp", encoded(testPix(40, 30, 32), IFF_BMP)},
      {"pnm", encoded(testPix(40, 30, 8), IFF_PNM)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<Image> image = decodeImage(c.bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 40);
    EXPECT_EQ(image->height(), 30);
    EXPECT_EQ(pixGetColormap(image->pix()), nullptr);
    EXPECT_LT(rgbAt(*image, 2, 2), 0x303030u);
    EXPECT_GT(rgbAt(*image, 30, 20), 0xD0D0D0u);
  }
}

TEST(DecodeImage, AlphaIsFlattenedOntoWhite) {
  const std::optional<Image> image = decodeImage(encoded(testPix(40, 30, 32, true), IFF_PNG));
  ASSERT_TRUE(image);
  EXPECT_NE(pixGetSpp(image->pix()), 4);
  EXPECT_EQ(rgbAt(*image, 2, 2), 0x000000u);    // Opaque black stays black.
  EXPECT_EQ(rgbAt(*image, 35, 25), 0xFFFFFFu);  // Transparent becomes white.
}

// corner.heic: 64 × 48, white with a black 16 × 12 corner at the top left,
// encoded with libheif's HEVC encoder.
TEST(DecodeImage, HeicThroughLibheif) {
  std::ifstream file(std::string(TARNWICK_VISION_FIXTURES) + "/corner.heic", std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  ASSERT_FALSE(bytes.str().empty());

  const std::optional<Image> image = decodeImage(bytes.str());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 64);
  EXPECT_EQ(image->height(), 48);
  EXPECT_LT(rgbAt(*image, 2, 2), 0x404040u);
  EXPECT_GT(rgbAt(*image, 50, 40), 0xC0C0C0u);
}

// The size comes from the header alone; a header past the pixel limit is
// refused without decoding (these bytes hold almost none of the pixels).
TEST(DecodeImage, SizeFromTheHeaderAndThePixelLimit) {
  const std::optional<ImageSize> small = imageSize(encoded(testPix(40, 30, 32), IFF_PNG));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 40);
  EXPECT_EQ(small->height, 30);
  EXPECT_TRUE(small->decodable());

  for (const auto& [header, decodable] :
       {std::pair{"P5\n10000 10000\n255\n", true}, std::pair{"P5\n10001 10000\n255\n", false},
        std::pair{"P5\n100000 100000\n255\n", false}}) {
    const std::string pnm = std::string(header) + std::string(64, '\x80');
    const std::optional<ImageSize> size = imageSize(pnm);
    ASSERT_TRUE(size) << header;
    EXPECT_EQ(size->decodable(), decodable) << header;
    if (!decodable) {
      EXPECT_FALSE(decodeImage(pnm)) << header;
    }
  }
  EXPECT_FALSE(imageSize("not an image at all"));
}

TEST(DecodeImage, RefusesWhatIsNoImage) {
  const std::string png = encoded(testPix(40, 30, 32), IFF_PNG);
  for (const std::string& bytes :
       {std::string(), std::string("not an image at all"), png.substr(0, 40), png.substr(0, 8),
        std::string("%PDF-1.4\n")}) {
    EXPECT_FALSE(decodeImage(bytes)) << bytes.size();
  }
}

}  // namespace
}  // namespace tarnwick::vision
