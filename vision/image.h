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

// The image encoded in bytes: PNG, JPEG, GIF, TIFF, WebP, BMP, PNM or HEIC.
// None when the bytes are no image these decoders can read.
std::optional<Image> decodeImage(std::string_view bytes);

}  // namespace tarnwick::vision
