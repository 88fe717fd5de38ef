#include "vision/page/reading_order.h"

#include <algorithm>

namespace tarnwick::vision {

namespace {

// Past these many lines, or blocks of them, a page (no page of text has so
// many) is read from the top down, then from the left, block by block or
// line by line: the order below takes time that grows with their square
// and cube.
constexpr size_t kMostLines = 2000;
constexpr size_t kMostBlocks = 300;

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

struct Block {
  std::vector<size_t> lines;  // Top to bottom.
  PixelBox box;
  int lineHeight = 0;  // Of its lowest line.
};

// Whether some line of boxes stands between a and b (one above the other)
// and reaches across both.
bool spannedBetween(const PixelBox& a, const PixelBox& b, const std::vector<PixelBox>& boxes) {
  const int from = std::min(a.bottom, b.bottom);
  const int to = std::max(a.top, b.top);
  for (const PixelBox& c : boxes) {
    const int middle = (c.top + c.bottom) / 2;
    if (middle >= from && middle <= to && !apartAcross(c, a) && !apartAcross(c, b)) return true;
  }
  return false;
}

bool readsBefore(const Block& a, const Block& b, const std::vector<PixelBox>& boxes) {
  if (!apartAcross(a.box, b.box)) return apartDown(a.box, b.box) && a.box.top < b.box.top;
  if (!apartDown(a.box, b.box)) return a.box.left < b.box.left;
  const int gutter = std::min(a.lineHeight, b.lineHeight);
  return a.box.right + gutter <= b.box.left && !spannedBetween(a.box, b.box, boxes);
}

// Whether some line of boxes other than a and b stands between them (a
// above b) and beside them without a gutter: one of the same column.
bool interleaved(size_t a, size_t b, const std::vector<PixelBox>& boxes) {
  const PixelBox& upper = boxes[a];
  const PixelBox& lower = boxes[b];
  const PixelBox both = upper.unitedWith(lower);
  for (size_t k = 0; k < boxes.size(); ++k) {
    if (k == a || k == b) continue;
    const PixelBox& c = boxes[k];
    const int middle = (c.top + c.bottom) / 2;
    if (middle <= upper.bottom || middle >= lower.top) continue;
    const int gutter = std::min({upper.height(), lower.height(), c.height()});
    if (c.left < both.right + gutter && both.left < c.right + gutter) return true;
  }
  return false;
}

// The blocks of boxes: runs of lines each right under the one before, with
// no other line of their column between them.
std::vector<Block> blocksOf(const std::vector<PixelBox>& boxes) {
  const size_t n = boxes.size();
  std::vector<size_t> byTop(n);
  for (size_t i = 0; i < n; ++i) byTop[i] = i;
  std::stable_sort(byTop.begin(), byTop.end(),
                   [&](size_t a, size_t b) { return boxes[a].top < boxes[b].top; });
  std::vector<std::vector<size_t>> under(n), over(n);
  for (size_t p = 0; p < n; ++p) {
    const PixelBox& upper = boxes[byTop[p]];
    std::vector<size_t> below;  // Lines under upper in its columns, nearest first.
    for (size_t q = p + 1; q < n; ++q) {
      const size_t j = byTop[q];
      if (apartAcross(upper, boxes[j]) || !apartDown(upper, boxes[j])) continue;
      const bool shadowed = std::any_of(below.begin(), below.end(), [&](size_t k) {
        return apartDown(boxes[k], boxes[j]) && !apartAcross(boxes[k], boxes[j]);
      });
      if (!shadowed) {
        under[byTop[p]].push_back(j);
        over[j].push_back(byTop[p]);
      }
      below.push_back(j);
    }
  }
  std::vector<Block> blocks;
  std::vector<bool> taken(n, false);
  for (const size_t head : byTop) {
    if (taken[head]) continue;
    Block block;
    for (size_t i = head;;) {
      taken[i] = true;
      block.lines.push_back(i);
      block.box = block.box.unitedWith(boxes[i]);
      block.lineHeight = boxes[i].height();
      if (under[i].size() != 1) break;
      const size_t next = under[i].front();
      if (over[next].size() != 1 || taken[next] || interleaved(i, next, boxes)) break;
      i = next;
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

}  // namespace

std::vector<size_t> readingOrder(const std::vector<PixelBox>& boxes) {
  // Boxes (or blocks) from the top down, then from the left.
  auto higher = [](const PixelBox& x, const PixelBox& y) {
    return x.top != y.top ? x.top < y.top : x.left < y.left;
  };
  std::vector<size_t> order;
  if (boxes.size() > kMostLines) {
    order.resize(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return higher(boxes[a], boxes[b]); });
    return order;
  }
  const std::vector<Block> blocks = blocksOf(boxes);
  const size_t n = blocks.size();
  // Each turn takes, of the blocks that no block left reads before, the
  // highest (then leftmost); when every block left has one (the relation
  // is not an order everywhere), the highest of all.
  std::vector<std::vector<size_t>> after(n);  // The blocks each one reads before.
  std::vector<size_t> waiting(n, 0);          // How many blocks left read before each one.
  if (n <= kMostBlocks) {
    for (size_t a = 0; a < n; ++a) {
      for (size_t b = 0; b < n; ++b) {
        if (a != b && readsBefore(blocks[a], blocks[b], boxes)) {
          after[a].push_back(b);
          ++waiting[b];
        }
      }
    }
  }
  std::vector<bool> done(n, false);
  for (size_t turn = 0; turn < n; ++turn) {
    size_t free = n, any = n;
    for (size_t b = 0; b < n; ++b) {
      if (done[b]) continue;
      if (any == n || higher(blocks[b].box, blocks[any].box)) any = b;
      if (waiting[b] == 0 && (free == n || higher(blocks[b].box, blocks[free].box))) free = b;
    }
    const size_t next = free != n ? free : any;
    done[next] = true;
    for (const size_t b : after[next]) --waiting[b];
    order.insert(order.end(), blocks[next].lines.begin(), blocks[next].lines.end());
  }
  return order;
}

}  // namespace tarnwick::vision
