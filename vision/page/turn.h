// Pages scanned or photographed a little askew: the skew of their lines,
// measured in their letters, and the page turned upright by it, with the
// way back from the turned page's pixels to the page's own.
#pragma once

#include "vision/page/pixel_box.h"
#include "vision/pix.h"

struct Pix;

namespace tarnwick::vision {

// The skew of the lines of text drawn in letters (1 bit a pixel), in
// degrees, clockwise; 0 when the lines stand level or the skew cannot be
// told with confidence.
double skewOf(Pix* letters);

// A grey page turned by an angle about its centre, on a margin wide enough
// to keep all of it, the corners brought in with the page's ground.
class Turn {
 public:
  // grey: 8 bits a pixel; degrees: clockwise, as skewOf measures it.
  Turn(Pix* grey, double degrees);

  // The turned page; none when it could not be made.
  Pix* turned() const { return turned_.get(); }
  // The box on the page that holds box of the turned page.
  PixelBox back(const PixelBox& box) const;

 private:
  PixPtr turned_;
  double cos_ = 1;
  double sin_ = 0;
  double centreX_ = 0;  // Of the turned page.
  double centreY_ = 0;
  int margin_ = 0;
};

}  // namespace tarnwick::vision
