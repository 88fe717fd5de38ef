// The ink of a page that may be text: the connected pieces of a page's ink
// maps (ink_maps.h), dark and light, that stand out from the ground around
// them and are the size and shape of letters or parts of letters, and the
// small marks (dots of punctuation) that belong to them.
#pragma once

#include <cstdint>
#include <vector>

#include "vision/page/ink_maps.h"
#include "vision/page/pixel_box.h"
#include "vision/pix.h"

namespace tarnwick::vision {

// One connected piece of ink.
struct InkComponent {
  PixelBox box;
  bool light = false;  // Light ink on a darker ground.
  // How far its grey level lies from its ground's, in grey levels; 0 when
  // not known.
  int contrast = 0;
  // The grey level right around it; -1 when not known.
  int ground = -1;
};

// The text-like ink of a page. Left out:
// - what does not stand out from the ground around it (the maps also mark
//   the ground between the strokes of print of the other polarity, and the
//   counters of its letters: they are as light or as dark as that ground);
// - rules (table lines, underlines, borders) and shapes far larger than the
//   page's letters (pictures, filled bars);
// - shapes that hold other letters or marks within them: frames, boxes and
//   bubbles around print.
class PageInk {
 public:
  explicit PageInk(const InkMaps& maps);

  // Letter-sized components, dark and light.
  const std::vector<InkComponent>& letters() const { return letters_; }
  // Marks at most a third of a letter in size: punctuation, or noise.
  const std::vector<InkComponent>& marks() const { return marks_; }
  // The page's scale: the median height of its ink that stands out.
  int scale() const { return scale_; }
  // Whether the page is sprinkled with noise: it has more marks than twice
  // its letters (a clean page has a mark for a few letters: dots of i and
  // j, punctuation).
  bool noisy() const { return marks_.size() > 2 * letters_.size(); }

  // A 1-bit picture of area with the given letters and marks painted in, at
  // their places relative to area's top left.
  PixPtr maskOf(const PixelBox& area, const std::vector<size_t>& letters,
                const std::vector<size_t>& marks) const;
  // A 1-bit picture of area with the letters, rules and frames of both
  // polarities painted in: what tells how the page's lines run.
  PixPtr printOf(const PixelBox& area) const;
  // A 1-bit picture of area with all the ink of the given polarity painted
  // in: letters, marks, and what is neither (rules, frames, boxes, large
  // shapes).
  PixPtr allOf(const PixelBox& area, bool light) const;
  // A 1-bit picture of area with the lone rules of the given polarity
  // (underlines, strike-throughs, taken out of the print they touched)
  // painted in.
  PixPtr loneRulesOf(const PixelBox& area, bool light) const;

 private:
  struct Piece {
    InkComponent ink;
    PixPtr image;           // Its pixels, in its box.
    bool soft = false;      // A shape of a picture.
    bool loneRule = false;  // One rule alone: an underline, a strike-through.
  };
  int scale_ = 1;
  std::vector<InkComponent> letters_;
  std::vector<InkComponent> marks_;
  std::vector<PixPtr> letterImages_;
  std::vector<PixPtr> markImages_;
  std::vector<Piece> others_;
};

}  // namespace tarnwick::vision
