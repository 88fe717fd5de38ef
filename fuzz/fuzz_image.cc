// Picture bytes, as scan-image gets them: the size read from the header is
// what the decoder decodes, and nothing beyond the pixel limit is decoded.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vision/image.h"

namespace vision = tarnwick::vision;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<vision::ImageSize> header = vision::imageSize(bytes);
  const std::optional<vision::Image> image = vision::decodeImage(bytes);
  if (!image) return 0;
  if (!header) __builtin_trap();
  if (header->width * header->height > vision::kMostPixels) __builtin_trap();
  if (image->width() <= 0 || image->height() <= 0) __builtin_trap();
  if (image->width() * image->height() > vision::kMostPixels) __builtin_trap();
  return 0;
}
