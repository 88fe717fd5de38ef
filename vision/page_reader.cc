#include "vision/page_reader.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>

#include "common/utf8.h"
#include "vision/columns.h"
#include "vision/reading_order.h"

namespace tarnwick::vision {

namespace {

struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// The layouts, chosen on the OCR benchmark (bench/ocr). Automatic layout
// analysis is the only mode that finds columns and reads them one after the
// other, and it reads English as well as any mode; but on some clean Korean
// pages it drops the first syllables of lines, or whole lines and columns,
// or takes the left edge of a block of Hangul for vertical text. What it
// leaves unread is read again as a single block, which reads those parts
// exactly (as a single column does; the block read well more of the noisy
// pages).
constexpr tesseract::PageSegMode kFirstLayout = tesseract::PSM_AUTO;
constexpr tesseract::PageSegMode kRegionLayout = tesseract::PSM_SINGLE_BLOCK;

// Distances, in sixteenths of the page's line height (the median height of
// the first reading's lines), measured on the benchmark's pages and the
// tests' fixtures:
// - a line's box, grown by a sixteenth, covers the ink of its glyphs (the
//   engine's glyph boxes are approximate, its line boxes exact);
// - uncovered ink at most one line height apart across, or 4/5 of one
//   down, is read again together (word spaces are below half a line
//   height, gaps between lines of a paragraph below 4/5);
// - a run of blank columns one and a half line heights wide inside a line
//   is a gutter (word spaces are below 0.8 line heights, gutters of the
//   benchmark's two-column pages 3.8 and more).
constexpr int kPad = 1;
constexpr int kReachAcross = 16;
constexpr int kReachDown = 13;
constexpr int kGutter = 24;
// The white margin set around a region read on its own.
constexpr int kMargin = 8;

bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

// One reading of a picture by the engine.
struct EngineReading {
  std::vector<ReadLine> lines;     // In reading order.
  PixPtr binary;                   // The picture thresholded: 1 bit a pixel, ink set.
  std::vector<PixelBox> pictures;  // Blocks the engine took for pictures.
};

// Reads pix with engine in layout mode: the lines in reading order, each
// built from its symbols so that every symbol's UTF-16 range and box are
// known, every box moved by (dx, dy); lines of nothing but blanks are left
// out. None when the engine fails.
std::optional<EngineReading> readWith(tesseract::TessBaseAPI& engine, Pix* pix,
                                      tesseract::PageSegMode layout, int dx, int dy) {
  EngineReading reading;
  engine.SetPageSegMode(layout);
  engine.SetImage(pix);
  // Taken before recognition, and copied: the layout analysis clears what
  // it takes for noise from the engine's picture, which the engine's copy
  // shares, and that may be just the text it lost.
  if (const PixPtr thresholded(engine.GetThresholdedImage()); thresholded) {
    reading.binary.reset(pixCopy(nullptr, thresholded.get()));
  }
  if (engine.Recognize(nullptr) != 0) {
    engine.Clear();
    return std::nullopt;
  }
  auto moved = [dx, dy](int l, int t, int r, int b) {
    return PixelBox{l + dx, t + dy, r + dx, b + dy};
  };
  if (const std::unique_ptr<tesseract::PageIterator> blocks(engine.GetIterator()); blocks) {
    do {
      int l = 0, t = 0, r = 0, b = 0;
      if (PTIsImageType(blocks->BlockType()) &&
          blocks->BoundingBox(tesseract::RIL_BLOCK, &l, &t, &r, &b)) {
        reading.pictures.push_back(moved(l, t, r, b));
      }
    } while (blocks->Next(tesseract::RIL_BLOCK));
  }
  const std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
  if (it) {
    ReadLine line;
    size_t length = 0;  // UTF-16 length of the line so far.
    bool vertical = false;
    auto finishLine = [&] {
      if (!isBlank(line.text)) reading.lines.push_back(std::move(line));
      line = ReadLine();
      length = 0;
    };
    do {
      if (it->IsAtBeginningOf(tesseract::RIL_BLOCK)) {
        vertical = it->BlockType() == tesseract::PT_VERTICAL_TEXT;
      }
      if (it->Empty(tesseract::RIL_SYMBOL)) continue;
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
        if (!line.text.empty()) finishLine();
        int l = 0, t = 0, r = 0, b = 0;
        it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b);
        line.box = moved(l, t, r, b);
        line.confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
        line.vertical = vertical;
      } else if (it->IsAtBeginningOf(tesseract::RIL_WORD) && it->BlanksBeforeWord() > 0) {
        // Words the engine reads as joined (Hangul often is) stay joined.
        line.text += ' ';
        ++length;
      }
      const std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
      if (symbol == nullptr || symbol[0] == 0) continue;
      const std::string piece = utf8::repair(symbol.get());
      RecognizedText::Glyph glyph;
      glyph.start = length;
      length += utf8::utf16Length(piece);
      glyph.end = length;
      int l = 0, t = 0, r = 0, b = 0;
      it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b);
      const PixelBox box = moved(l, t, r, b);
      glyph.left = box.left, glyph.top = box.top, glyph.right = box.right,
      glyph.bottom = box.bottom;
      line.text += piece;
      line.glyphs.push_back(glyph);
    } while (it->Next(tesseract::RIL_SYMBOL));
    if (!line.text.empty()) finishLine();
  }
  engine.Clear();
  return reading;
}

// White in pix's depth (1, 8 or 32 bits a pixel).
l_uint32 whiteOf(Pix* pix) {
  switch (pixGetDepth(pix)) {
    case 1:
      return 0;
    case 8:
      return 255;
    default:
      return 0xFFFFFF00;
  }
}

// Reads the part of page inside box on its own: cut out and set on a white
// margin, so that no ink around it takes part; light letters on a dark
// ground are turned dark on light first. No lines when the engine fails.
std::vector<ReadLine> readRegion(tesseract::TessBaseAPI& engine, Pix* page, const PixelBox& box,
                                 int margin, bool light) {
  Box* clip = boxCreate(box.left, box.top, box.width(), box.height());
  const PixPtr part(pixClipRectangle(page, clip, nullptr));
  boxDestroy(&clip);
  if (!part) return {};
  if (light) pixInvert(part.get(), part.get());
  const PixPtr framed(
      pixAddBorderGeneral(part.get(), margin, margin, margin, margin, whiteOf(page)));
  if (!framed) return {};
  std::optional<EngineReading> reading =
      readWith(engine, framed.get(), kRegionLayout, box.left - margin, box.top - margin);
  return reading ? std::move(reading->lines) : std::vector<ReadLine>{};
}

// The median height of the lines' boxes, vertical ones left out; 0 when
// there is none.
int medianLineHeight(const std::vector<ReadLine>& lines) {
  std::vector<int> heights;
  for (const ReadLine& line : lines) {
    if (!line.vertical) heights.push_back(line.box.height());
  }
  if (heights.empty()) return 0;
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  return heights[heights.size() / 2];
}

// The boxes of the lines listed in only (all lines when null) whose reading
// is not in doubt, each grown by pad.
std::vector<PixelBox> coveringBoxes(const std::vector<ReadLine>& lines,
                                    const std::vector<bool>& doubtful, int pad,
                                    const std::vector<size_t>* only = nullptr) {
  std::vector<PixelBox> boxes;
  auto add = [&](size_t i) {
    if (!doubtful[i]) boxes.push_back(lines[i].box.grown(pad, pad));
  };
  if (only == nullptr) {
    for (size_t i = 0; i < lines.size(); ++i) add(i);
  } else {
    for (const size_t i : *only) add(i);
  }
  return boxes;
}

// The mean confidence of the lines listed in only (all lines when null),
// each weighing as many glyphs as it holds.
double confidenceOf(const std::vector<ReadLine>& lines, const std::vector<size_t>* only = nullptr) {
  double sum = 0;
  size_t glyphs = 0;
  auto add = [&](const ReadLine& line) {
    sum += static_cast<double>(line.confidence) * static_cast<double>(line.glyphs.size());
    glyphs += line.glyphs.size();
  };
  if (only == nullptr) {
    for (const ReadLine& line : lines) add(line);
  } else {
    for (const size_t i : *only) add(lines[i]);
  }
  return glyphs == 0 ? 0 : sum / static_cast<double>(glyphs);
}

}  // namespace

std::vector<bool> doubtfulLines(const std::vector<ReadLine>& lines, int reach) {
  std::vector<bool> doubtful(lines.size(), false);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].vertical) doubtful[i] = true;
    const PixelBox& a = lines[i].box;
    for (size_t j = i + 1; j < lines.size(); ++j) {
      const PixelBox& b = lines[j].box;
      const int64_t across = std::min(a.right, b.right) - std::max(a.left, b.left);
      const int64_t down = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
      const int64_t smaller =
          std::min(int64_t{a.width()} * a.height(), int64_t{b.width()} * b.height());
      const bool overlapping = across > 0 && down > 0 && 4 * across * down >= smaller;
      const bool sameRows = 2 * down > std::min(a.height(), b.height());
      if (overlapping || (sameRows && across >= -reach)) doubtful[i] = doubtful[j] = true;
    }
  }
  return doubtful;
}

std::vector<Region> regionsToReread(const std::vector<PixelBox>& seeds,
                                    const std::vector<ReadLine>& lines, int reach) {
  auto near = [reach](const PixelBox& a, const PixelBox& b) {
    return a.intersects(b) || (a.sharesRows(b) && a.grown(reach, 0).intersects(b));
  };
  std::vector<Region> regions;
  for (const PixelBox& seed : seeds) regions.push_back({seed, {}});
  std::vector<bool> taken(lines.size(), false);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (taken[i]) continue;
      for (Region& r : regions) {
        if (!near(lines[i].box, r.box)) continue;
        r.box = r.box.unitedWith(lines[i].box);
        r.lines.push_back(i);
        taken[i] = true;
        changed = true;
        break;
      }
    }
    for (size_t a = 0; a < regions.size(); ++a) {
      for (size_t b = a + 1; b < regions.size();) {
        if (!near(regions[a].box, regions[b].box)) {
          ++b;
          continue;
        }
        regions[a].box = regions[a].box.unitedWith(regions[b].box);
        regions[a].lines.insert(regions[a].lines.end(), regions[b].lines.begin(),
                                regions[b].lines.end());
        regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(b));
        changed = true;
      }
    }
  }
  for (Region& r : regions) std::sort(r.lines.begin(), r.lines.end());
  return regions;
}

std::optional<std::vector<ReadLine>> readPage(tesseract::TessBaseAPI& engine, Pix* page) {
  std::optional<EngineReading> first = readWith(engine, page, kFirstLayout, 0, 0);
  if (!first) return std::nullopt;
  std::vector<ReadLine>& lines = first->lines;
  const int width = pixGetWidth(page);
  const int height = pixGetHeight(page);
  if (!first->binary || pixGetWidth(first->binary.get()) != width ||
      pixGetHeight(first->binary.get()) != height) {
    return std::move(lines);
  }
  const TextInk ink(first->binary.get(), first->pictures);
  int lineHeight = medianLineHeight(lines);
  // With no line read, a line is taken to be about three letter parts high.
  if (lineHeight <= 0) lineHeight = 3 * ink.componentHeight();
  const int pad = std::max(1, kPad * lineHeight / 16);
  const int reachAcross = kReachAcross * lineHeight / 16;
  const int reachDown = kReachDown * lineHeight / 16;
  const int gutterWidth = kGutter * lineHeight / 16;
  const GutterFinder gutters = [&](const PixelBox& box) {
    return ink.emptyColumns(box, gutterWidth);
  };

  cutAtGutters(lines, gutters);
  const std::vector<bool> doubtful = doubtfulLines(lines, reachAcross);
  // What to read again: uncovered ink at least half a letter part high and
  // as many pixels as a letter part is high (less is the edge of a glyph
  // or a stray mark), and the lines in doubt.
  std::vector<PixelBox> seeds;
  const int part = ink.componentHeight();
  for (const TextInk::Cluster& c :
       ink.uncoveredClusters(coveringBoxes(lines, doubtful, pad), reachAcross, reachDown)) {
    if (2 * c.box.height() >= part && c.pixels >= part) seeds.push_back(c.box);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (doubtful[i]) seeds.push_back(lines[i].box);
  }
  if (seeds.empty()) return std::move(lines);

  std::vector<bool> replaced(lines.size(), false);
  std::vector<std::vector<ReadLine>> blocks;
  for (const Region& r : regionsToReread(seeds, lines, reachAcross)) {
    const PixelBox area{std::max(0, r.box.left - pad), std::max(0, r.box.top - pad),
                        std::min(width, r.box.right + pad), std::min(height, r.box.bottom + pad)};
    std::vector<ReadLine> again =
        readRegion(engine, page, area, kMargin * lineHeight / 16, ink.mostlyLight(area));
    cutAtGutters(again, gutters);
    // Better: more of the ink there read; or as much, some of it, and read
    // with more confidence.
    const int64_t oldLeft = ink.uncoveredIn(area, coveringBoxes(lines, doubtful, pad, &r.lines));
    const int64_t newLeft =
        ink.uncoveredIn(area, coveringBoxes(again, doubtfulLines(again, reachAcross), pad));
    const bool better = newLeft < oldLeft || (newLeft == oldLeft && newLeft < ink.pixelsIn(area) &&
                                              confidenceOf(again) > confidenceOf(lines, &r.lines));
    if (!better) continue;
    for (const size_t i : r.lines) replaced[i] = true;
    blocks.push_back(std::move(again));
  }
  if (blocks.empty()) return std::move(lines);
  std::vector<ReadLine> merged;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!replaced[i]) merged.push_back(std::move(lines[i]));
  }
  for (std::vector<ReadLine>& block : blocks) insertBlock(merged, std::move(block));
  return merged;
}

}  // namespace tarnwick::vision
