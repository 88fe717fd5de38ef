#include "vision/columns.h"

#include "vision/reading_order.h"

namespace tarnwick::vision {

namespace {

// The byte offset in text (UTF-8) of the UTF-16 offset units.
size_t byteOffset(const std::string& text, size_t units) {
  size_t i = 0;
  for (size_t counted = 0; i < text.size() && counted < units; ++counted) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length == 4) ++counted;  // A pair of surrogates.
    i += length;
  }
  return std::min(i, text.size());
}

// Pieces beyond a gutter that read as one column: the same gutter number,
// columns shared, each starting within reach below the one before.
struct Column {
  size_t gutter = 0;
  PixelBox box;
  std::vector<ReadLine> pieces;
};

}  // namespace

ReadLine pieceOf(const ReadLine& line, size_t from, size_t to, int left, int right) {
  ReadLine piece;
  piece.confidence = line.confidence;
  piece.vertical = line.vertical;
  piece.box = {left, line.box.top, right, line.box.bottom};
  const size_t startUnits = line.glyphs[from].start;
  const size_t startByte = byteOffset(line.text, startUnits);
  const size_t endByte = byteOffset(line.text, line.glyphs[to - 1].end);
  // Blanks have no glyph, so the text begins and ends with a glyph's.
  piece.text = line.text.substr(startByte, endByte - startByte);
  for (size_t i = from; i < to; ++i) {
    RecognizedText::Glyph g = line.glyphs[i];
    g.start -= startUnits;
    g.end -= startUnits;
    piece.glyphs.push_back(g);
  }
  return piece;
}

void cutAtGutters(std::vector<ReadLine>& lines, const GutterFinder& gutters) {
  std::vector<ReadLine> kept;
  std::vector<Column> columns;
  bool cut = false;
  for (ReadLine& line : lines) {
    std::vector<std::pair<int, int>> found =
        line.vertical ? std::vector<std::pair<int, int>>{} : gutters(line.box);
    // The glyphs on either side of each gutter, by their middles.
    std::vector<size_t> ends;  // Glyph index where each piece ends.
    std::vector<int> edges{line.box.left};
    size_t glyph = 0;
    for (const auto& [from, to] : found) {
      const int middle = (from + to) / 2;
      size_t end = glyph;
      while (end < line.glyphs.size() &&
             (line.glyphs[end].left + line.glyphs[end].right) / 2 < middle) {
        ++end;
      }
      if (end == glyph || end == line.glyphs.size()) continue;  // Nothing on one side.
      ends.push_back(end);
      edges.push_back(from);
      edges.push_back(to);
      glyph = end;
    }
    if (ends.empty()) {
      kept.push_back(std::move(line));
      continue;
    }
    cut = true;
    ends.push_back(line.glyphs.size());
    edges.push_back(line.box.right);
    size_t begin = 0;
    for (size_t k = 0; k < ends.size(); ++k) {
      ReadLine piece = pieceOf(line, begin, ends[k], edges[2 * k], edges[2 * k + 1]);
      begin = ends[k];
      if (k == 0) {
        kept.push_back(std::move(piece));
        continue;
      }
      Column* into = nullptr;
      for (Column& c : columns) {
        if (c.gutter == k && c.box.sharesColumns(piece.box) &&
            piece.box.top - c.box.bottom <= 2 * piece.box.height()) {
          into = &c;
        }
      }
      if (into == nullptr) into = &columns.emplace_back(Column{k, {}, {}});
      into->box = into->box.unitedWith(piece.box);
      into->pieces.push_back(std::move(piece));
    }
  }
  if (!cut) {
    lines = std::move(kept);
    return;
  }
  // The columns beyond the first gutter go in first, so that those beyond
  // the second find theirs in place.
  std::stable_sort(columns.begin(), columns.end(),
                   [](const Column& a, const Column& b) { return a.gutter < b.gutter; });
  for (Column& c : columns) insertBlock(kept, std::move(c.pieces));
  lines = std::move(kept);
}

}  // namespace tarnwick::vision
