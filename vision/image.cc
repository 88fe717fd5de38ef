/*
 * Decodes encoded image bytes into Leptonica pictures, and reads their sizes from headers without
 * decoding them. HEIF input is recognised by its leading bytes and goes through libheif: a context
 * reads the bytes in place, the primary image handle gives the header size, and decodeHeif copies
 * the interleaved RGBA rows into a 32-bit, four-sample pix. Every other format goes to Leptonica's
 * pixReadHeaderMem and pixReadMem. On both paths decodeImage checks the header size against
 * kMostPixels before decoding, and each decoded pix passes through normalised. Image owns its pix
 * and frees it when destroyed or move-assigned over.
 */
#include "vision/image.h"

#include <leptonica/allheaders.h>
#include <libheif/heif.h>

#include <memory>

namespace tarnwick::vision {

namespace {

// Gives the recognizer's form to a freshly decoded pix, which it takes over.
std::optional<Image> normalised(Pix* decoded) {
  // Null means the decoder failed, so there is nothing to normalise.
  if (decoded == nullptr) return std::nullopt;
  // Wrapping the pix first means it is destroyed on every return path below.
  Image image(decoded);
  if (pixGetColormap(image.pix()) != nullptr) {
    // The move assignment destroys the colour-mapped pix. If removal fails, the null pix it leaves
    // is caught below.
    image = Image(pixRemoveColormap(image.pix(), REMOVE_CMAP_BASED_ON_SRC));
  }
  // Only 32-bit pictures with four samples a pixel carry alpha. The null check guards against a
  // failed colour-map removal.
  if (image.pix() != nullptr && pixGetDepth(image.pix()) == 32 && pixGetSpp(image.pix()) == 4) {
    image = Image(pixAlphaBlendUniform(image.pix(), 0xffffff00));  // Onto white.
  }
  if (image.pix() == nullptr) return std::nullopt;
  return image;
}

using HeifContext = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using HeifHandle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;

// The primary image of a HEIF file (HEIC and the like, which Leptonica does
// not read), its pixels not yet decoded; context reads from bytes.
std::optional<HeifHandle> primaryHeifImage(const HeifContext& context, std::string_view bytes) {
  // A failed allocation (null context) and unreadable bytes both give none. The context reads
  // bytes in place, so bytes must outlive it.
  if (!context ||
      heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr)
              .code != heif_error_Ok) {
    return std::nullopt;
  }
  heif_image_handle* handle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok) {
    return std::nullopt;
  }
  // At the call sites the handle is declared after its context, so it is released first.
  return HeifHandle(handle, heif_image_handle_release);
}

std::optional<Image> decodeHeif(const heif_image_handle* handle) {
  heif_image* rawImage = nullptr;
  // Asks for one interleaved plane of four bytes a pixel, in R, G, B, A order, which the copying
  // loop indexes as in[0] to in[3].
  if (heif_decode_image(handle, &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                        nullptr)
          .code != heif_error_Ok) {
    return std::nullopt;
  }
  std::unique_ptr<heif_image, decltype(&heif_image_release)> decoded(rawImage, heif_image_release);
  const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane =
      heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
  if (plane == nullptr || width <= 0 || height <= 0) return std::nullopt;

  Pix* pix = pixCreate(width, height, 32);
  if (pix == nullptr) return std::nullopt;
  // A pix made at depth 32 does not mark alpha. Four samples let normalised see the alpha and
  // flatten it.
  pixSetSpp(pix, 4);
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < height; ++y) {
    // Rows lie stride bytes apart in the plane, which may be more than width times 4, and wpl
    // words apart in the pix. The ptrdiff_t cast keeps the offset from overflowing int on tall
    // images.
    const uint8_t* in = plane + static_cast<ptrdiff_t>(y) * stride;
    l_uint32* out = data + static_cast<ptrdiff_t>(y) * wpl;
    for (int x = 0; x < width; ++x, in += 4) {
      composeRGBAPixel(in[0], in[1], in[2], in[3], out + x);
    }
  }
  return normalised(pix);
}

bool isHeif(std::string_view bytes) {
  // Only the leading bytes are needed: at most 64 are passed, and shorter input is passed whole.
  // Anything libheif does not report as supported goes to Leptonica.
  return heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int>(std::min<size_t>(bytes.size(), 64))) ==
         heif_filetype_yes_supported;
}

}  // namespace

// A moved-from Image holds null, which pixDestroy accepts.
Image::~Image() { pixDestroy(&pix_); }

Image& Image::operator=(Image&& other) noexcept {
  // Without this guard a self-move would destroy the pix and then keep the dangling pointer.
  if (this != &other) {
    pixDestroy(&pix_);
    pix_ = other.pix_;
    other.pix_ = nullptr;
  }
  return *this;
}

int64_t Image::width() const { return pixGetWidth(pix_); }

int64_t Image::height() const { return pixGetHeight(pix_); }

std::optional<ImageSize> imageSize(std::string_view bytes) {
  // Empty input has no header, so neither decoder is asked.
  if (bytes.empty()) return std::nullopt;
  if (isHeif(bytes)) {
    const HeifContext context(heif_context_alloc(), heif_context_free);
    const std::optional<HeifHandle> handle = primaryHeifImage(context, bytes);
    if (!handle) return std::nullopt;
    return ImageSize{heif_image_handle_get_width(handle->get()),
                     heif_image_handle_get_height(handle->get())};
  }
  // Only width and height are used; pixReadHeaderMem needs the others as outputs.
  l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, mapped = 0;
  if (pixReadHeaderMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size(), &format,
                       &width, &height, &bits, &samples, &mapped) != 0) {
    return std::nullopt;
  }
  return ImageSize{width, height};
}

std::optional<Image> decodeImage(std::string_view bytes) {
  if (isHeif(bytes)) {
    const HeifContext context(heif_context_alloc(), heif_context_free);
    const std::optional<HeifHandle> handle = primaryHeifImage(context, bytes);
    if (!handle) return std::nullopt;
    const ImageSize size{heif_image_handle_get_width(handle->get()),
                         heif_image_handle_get_height(handle->get())};
    // Refused before any pixel is decoded: a header giving 20000 by 20000, which is 400 million
    // pixels, costs no pixel memory.
    if (!size.decodable()) return std::nullopt;
    // The coded stream may hold a picture of another size than the header
    // gives (and libheif decodes it whole): such a file is refused.
    std::optional<Image> image = decodeHeif(handle->get());
    if (image && (image->width() != size.width || image->height() != size.height)) {
      return std::nullopt;
    }
    return image;
  }
  const std::optional<ImageSize> size = imageSize(bytes);
  if (!size || !size->decodable()) return std::nullopt;
  // A failed pixReadMem gives null, which normalised turns into none.
  return normalised(pixReadMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size()));
}

}  // namespace tarnwick::vision
