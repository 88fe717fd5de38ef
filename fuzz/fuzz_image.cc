// Picture bytes, as scan-image gets them: nothing is decoded without a
// readable header or past the pixel limit, and what is decoded has at most
// that many pixels. Only small pictures are decoded here (the decoders'
// memory for a big one is not what is checked), and no HEIF one: libheif
// decodes what the coded stream holds whatever the header says, which only
// the scanner's bounded child can hold in check. Refusals cost nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vision/image.h"

namespace vision = tarnwick::vision;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int64_t kMostDecoded = 1'000'000;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<vision::ImageSize> header = vision::imageSize(bytes);
  if (!header || !header->decodable()) {
    if (vision::decodeImage(bytes)) __builtin_trap();
    return 0;
  }
  const bool heif = bytes.size() >= 8 && bytes.substr(4, 4) == "ftyp";
  if (header->width * header->height > kMostDecoded || heif) return 0;
  if (const std::optional<vision::Image> image = vision::decodeImage(bytes)) {
    if (image->width() <= 0 || image->height() <= 0) __builtin_trap();
    if (image->width() * image->height() > vision::kMostPixels) __builtin_trap();
  }
  return 0;
}
