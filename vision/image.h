// Pictures the scanner recognises: a decoded image, or a drawn PDF page.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct Pix;

namespace tarnwick::vision {

// An opaque picture held as a Leptonica PIX, the form the recognizer takes:
// 1, 8 or 32 bits a pixel, no colour map, no alpha (an image with alpha is
// flattened onto white).
class Image {
 public:
  // Takes ownership of pix.
  explicit Image(Pix* pix) : pix_(pix) {}
  ~Image();
  Image(Image&& other) noexcept : pix_(other.pix_) { other.pix_ = nullptr; }
  Image& operator=(Image&& other) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  int64_t width() const;
  int64_t height() const;
  Pix* pix() const { return pix_; }

 private:
  Pix* pix_;
};

// The most pixels an image may have: more than ordinary scans and photos
// have (an A3 page scanned at 600 dpi has 70 million, a photo of a
// 48-megapixel phone camera 48 million).
inline constexpr int64_t kMostPixels = 100'000'000;

struct ImageSize {
  int64_t width = 0;
  int64_t height = 0;

  // Whether a picture of this size may be decoded: it has pixels, and no
  // more than kMostPixels.
  bool decodable() const { return width > 0 && height > 0 && width * height <= kMostPixels; }
};

// The size that the header of the image encoded in bytes gives, read
// without decoding the image. None when the bytes hold no header that the
// decoders below read.
std::optional<ImageSize> imageSize(std::string_view bytes);

// The image encoded in bytes: PNG, JPEG, GIF, TIFF, WebP, BMP, PNM or HEIC.
// None when the bytes are no image these decoders can read, or when its
// header gives it more than kMostPixels pixels (it is then not decoded).
std::optional<Image> decodeImage(std::string_view bytes);

}  // namespace tarnwick::vision
