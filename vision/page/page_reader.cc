#include "vision/page/page_reader.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <algorithm>

#include "vision/page/ink.h"
#include "vision/page/reading_order.h"
#include "vision/page/text_lines.h"
#include "vision/pix.h"

namespace tarnwick::vision {

namespace {

// Around a line read on its own, in sixteenths of its height: the pixels
// beyond its ink box that are cut out with it, how far around its own ink
// the picture is kept (the rest is whitened, so that no part of the lines
// above and below takes part), and the white margin set around it.
constexpr int kPad = 2;
constexpr int kKeep = 2;
constexpr int kMargin = 8;

// The picture of line alone: its part of page (8 bits a pixel), dark on
// light, with nothing but its own ink and what is close around it, framed
// in white.
struct OwnedPicture {
  PixPtr pix;
  LinePicture placed;
};

OwnedPicture pictureOf(Pix* page, const PageInk& ink, const TextLine& line) {
  const int h = std::max(1, line.box.height());
  const int pad = std::max(1, kPad * h / 16);
  const PixelBox area{std::max(0, line.box.left - pad), std::max(0, line.box.top - pad),
                      std::min(static_cast<int>(pixGetWidth(page)), line.box.right + pad),
                      std::min(static_cast<int>(pixGetHeight(page)), line.box.bottom + pad)};
  const BoxPtr clip(boxCreate(area.left, area.top, area.width(), area.height()));
  PixPtr part(pixClipRectangle(page, clip.get(), nullptr));
  if (!part) return {};
  // Light letters keep all of the dark ground around them; dark ones what
  // is close to their own ink.
  if (line.light) pixInvert(part.get(), part.get());
  const int keep = 2 * std::max(1, kKeep * h / 16) + 1;
  const PixPtr mask = line.light ? ink.groundOf(area) : ink.maskOf(area, line.letters, line.marks);
  const PixPtr kept(!mask        ? nullptr
                    : line.light ? PixPtr(pixCopy(nullptr, mask.get()))
                                 : PixPtr(pixDilateBrick(nullptr, mask.get(), keep, keep)));
  if (kept) {
    pixInvert(kept.get(), kept.get());
    pixSetMasked(part.get(), kept.get(), 255);
  }
  // Specks of noise close to the letters are cleared: a 3 × 3 median keeps
  // strokes two pixels wide and more.
  if (ink.speckled()) part.reset(pixRankFilterGray(part.get(), 3, 3, 0.5));
  if (!part) return {};
  const int margin = std::max(4, kMargin * h / 16);
  PixPtr framed(pixAddBorderGeneral(part.get(), margin, margin, margin, margin, 255));
  if (!framed) return {};
  Pix* const pix = framed.get();
  return {std::move(framed), {pix, area.left - margin, area.top - margin}};
}

// Whether line, found in ink, may be printed text rather than part of a
// picture: its box is at most three times as high as its highest letter (a
// cluster of blobs of a picture is not); it does not lie within a solid
// shape if it is dark (there is no dark text on a dark ground); and if it
// is light and lies within a solid shape more than four times its height (a
// dark panel or a picture rather than a bar or a button), it has three
// letters or more.
bool mayBeText(const TextLine& line, const PageInk& ink) {
  int highest = 0;
  for (const size_t i : line.letters) highest = std::max(highest, ink.letters()[i].box.height());
  if (line.box.height() > 3 * highest) return false;
  for (const PixelBox& shape : ink.solidShapes()) {
    const bool inside = shape.left <= line.box.left && line.box.right <= shape.right &&
                        shape.top <= line.box.top && line.box.bottom <= shape.bottom;
    if (!inside) continue;
    if (!line.light) return false;
    if (shape.height() > 4 * line.box.height() && line.letters.size() < 3) return false;
  }
  return true;
}

// Past this many lines, only this many, those of the most letters, are
// read: no page of text has so many (a page of small print has a few
// hundred), while a picture of noise may have tens of thousands, which
// would take minutes to read.
constexpr size_t kMostLines = 2000;

}  // namespace

std::optional<std::vector<ReadLine>> readPage(LineReader& reader,
                                              tesseract::TessBaseAPI& thresholder, Pix* page) {
  thresholder.SetImage(page);
  const PixPtr binary(thresholder.GetThresholdedImage());
  thresholder.Clear();
  if (!binary) return std::nullopt;
  const PixPtr grey(pixConvertTo8(page, 0));
  if (!grey) return std::nullopt;

  const PageInk ink(binary.get());
  std::vector<TextLine> found = findTextLines(ink.letters(), ink.marks(), ink.speckled());
  std::erase_if(found, [&](const TextLine& line) { return !mayBeText(line, ink); });
  if (found.size() > kMostLines) {
    std::stable_sort(found.begin(), found.end(), [](const TextLine& a, const TextLine& b) {
      return a.letters.size() > b.letters.size();
    });
    found.resize(kMostLines);
  }
  std::vector<ReadLine> lines;
  for (const TextLine& line : found) {
    const OwnedPicture picture = pictureOf(grey.get(), ink, line);
    if (!picture.pix) continue;
    std::vector<PixelBox> pieces;
    for (const size_t i : line.letters) pieces.push_back(ink.letters()[i].box);
    std::optional<ReadLine> read = reader.read(picture.placed, line.box, pieces);
    if (!read) continue;
    read->box = line.box;
    lines.push_back(std::move(*read));
  }
  std::vector<PixelBox> boxes;
  for (const ReadLine& line : lines) boxes.push_back(line.box);
  std::vector<ReadLine> ordered;
  for (const size_t i : readingOrder(boxes)) ordered.push_back(std::move(lines[i]));
  return ordered;
}

}  // namespace tarnwick::vision
