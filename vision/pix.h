// Owning handles for Leptonica's pictures, boxes and their arrays.
#pragma once

#include <memory>

// Forward declarations keep Leptonica's header out of the files that only hold these handles.
struct Pix;
struct Pixa;
struct Box;
struct Boxa;

namespace tarnwick::vision {

// The deleters are declared here and defined in pix.cc, so the aliases below work with the types
// only declared.
struct PixDeleter {
  void operator()(Pix* pix) const;
};
struct PixaDeleter {
  void operator()(Pixa* pixa) const;
};
struct BoxDeleter {
  void operator()(Box* box) const;
};
struct BoxaDeleter {
  void operator()(Boxa* boxa) const;
};

using PixPtr = std::unique_ptr<Pix, PixDeleter>;
using PixaPtr = std::unique_ptr<Pixa, PixaDeleter>;
using BoxPtr = std::unique_ptr<Box, BoxDeleter>;
using BoxaPtr = std::unique_ptr<Boxa, BoxaDeleter>;

}  // namespace tarnwick::vision
