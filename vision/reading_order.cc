#include "vision/reading_order.h"

#include <optional>

namespace tarnwick::vision {

namespace {

// How far two ranges overlap; negative when they are apart.
int overlap(int aFrom, int aTo, int bFrom, int bTo) {
  return std::min(aTo, bTo) - std::max(aFrom, bFrom);
}

// Boxes of neighbouring lines may overlap by a little: up to a quarter of
// the smaller one's extent they still count as apart.
bool apartDown(const PixelBox& a, const PixelBox& b) {
  return overlap(a.top, a.bottom, b.top, b.bottom) <= std::min(a.height(), b.height()) / 4;
}
bool apartAcross(const PixelBox& a, const PixelBox& b) {
  return overlap(a.left, a.right, b.left, b.right) <= std::min(a.width(), b.width()) / 4;
}

// Whether some line of lines stands between a and b (one above the other)
// and reaches across both.
bool spannedBetween(const PixelBox& a, const PixelBox& b, const std::vector<ReadLine>& lines) {
  const int from = std::min(a.bottom, b.bottom);
  const int to = std::max(a.top, b.top);
  for (const ReadLine& line : lines) {
    const PixelBox& c = line.box;
    const int middle = (c.top + c.bottom) / 2;
    if (middle >= from && middle <= to && !apartAcross(c, a) && !apartAcross(c, b)) return true;
  }
  return false;
}

}  // namespace

bool readsBefore(const PixelBox& a, const PixelBox& b, const std::vector<ReadLine>& lines) {
  if (a.empty() || b.empty()) return false;
  if (!apartAcross(a, b)) return apartDown(a, b) && a.top < b.top;
  return a.left < b.left && (!apartDown(a, b) || !spannedBetween(a, b, lines));
}

void insertBlock(std::vector<ReadLine>& lines, std::vector<ReadLine> block) {
  if (block.empty()) return;
  PixelBox box;
  for (const ReadLine& line : block) box = box.unitedWith(line.box);

  std::optional<size_t> lastBefore;  // The last line that reads before the block.
  std::optional<size_t> firstAfter;  // The first line that the block reads before.
  std::optional<size_t> firstLower;  // The first line that starts lower down.
  for (size_t i = 0; i < lines.size(); ++i) {
    const PixelBox& line = lines[i].box;
    if (readsBefore(line, box, lines)) lastBefore = i;
    if (!firstAfter && readsBefore(box, line, lines)) firstAfter = i;
    if (!firstLower && line.top > box.top) firstLower = i;
  }
  size_t at = lines.size();
  if (firstAfter && (!lastBefore || *lastBefore < *firstAfter)) {
    at = *firstAfter;
  } else if (lastBefore) {
    at = *lastBefore + 1;
  } else if (firstLower) {
    at = *firstLower;
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
               std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
}

}  // namespace tarnwick::vision
