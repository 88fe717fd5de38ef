#include "vision/reading_order.h"

#include <gtest/gtest.h>

#include "vision/columns.h"

namespace tarnwick::vision {
namespace {

// A line of text whose glyphs are its letters, 10 pixels apart from left,
// at the given top (each 20 high); a blank has no glyph and takes 10.
ReadLine line(const std::string& text, int left, int top) {
  ReadLine l;
  l.text = text;
  l.confidence = 0.9f;
  int x = left;
  for (size_t i = 0; i < text.size(); ++i, x += 10) {
    if (text[i] == ' ') continue;
    l.glyphs.push_back({i, i + 1, x, top, x + 8, top + 20});
  }
  l.box = {left, top, x - 2, top + 20};
  return l;
}

std::vector<std::string> textsOf(const std::vector<ReadLine>& lines) {
  std::vector<std::string> texts;
  for (const ReadLine& l : lines) texts.push_back(l.text);
  return texts;
}

using Texts = std::vector<std::string>;

TEST(ReadsBefore, AboveInAColumnOrLeftOfIt) {
  const std::vector<ReadLine> none;
  EXPECT_TRUE(readsBefore({0, 0, 100, 20}, {50, 30, 150, 50}, none));  // Above, columns shared.
  EXPECT_FALSE(readsBefore({50, 30, 150, 50}, {0, 0, 100, 20}, none));
  EXPECT_TRUE(readsBefore({0, 0, 100, 20}, {0, 18, 100, 38}, none));   // Overlapping a little.
  EXPECT_FALSE(readsBefore({0, 0, 100, 20}, {0, 5, 100, 25}, none));   // Overlapping much.
  EXPECT_TRUE(readsBefore({0, 0, 100, 20}, {120, 2, 200, 22}, none));  // Left, same rows.
  EXPECT_TRUE(
      readsBefore({0, 100, 100, 120}, {120, 0, 200, 20}, none));  // A column before the next.
  EXPECT_FALSE(readsBefore({120, 0, 200, 20}, {0, 100, 100, 120}, none));
  // ...unless a line reaching across both stands between them.
  const std::vector<ReadLine> spanning{line("a heading across both columns", 0, 50)};
  EXPECT_FALSE(readsBefore({0, 100, 100, 120}, {120, 0, 200, 20}, spanning));
  EXPECT_FALSE(readsBefore({120, 0, 200, 20}, {0, 100, 100, 120}, spanning));
}

TEST(InsertBlock, KeepsColumnsAndLinesInOrder) {
  // Two columns: left at x 0, right at x 300; rows 40 apart.
  auto page = [] {
    return std::vector<ReadLine>{line("R1", 300, 0), line("R2", 300, 40), line("R3", 300, 80)};
  };
  struct Case {
    const char* label;
    std::vector<ReadLine> lines;
    std::vector<ReadLine> block;
    Texts order;
  };
  const std::vector<Case> cases = {
      {"a lost left column goes before the right one",
       page(),
       {line("L1", 0, 0), line("L2", 0, 40), line("L3", 0, 80)},
       {"L1", "L2", "L3", "R1", "R2", "R3"}},
      {"a lost middle line goes between its neighbours",
       {line("R1", 300, 0), line("R3", 300, 80)},
       {line("R2", 300, 40)},
       {"R1", "R2", "R3"}},
      {"a lost first part of a line goes before the rest",
       {line("one", 0, 0), line("rest of two", 60, 40), line("three", 0, 80)},
       {line("two", 0, 40)},
       {"one", "two", "rest of two", "three"}},
      {"a lost right column goes after the left one",
       {line("L1", 0, 0), line("L2", 0, 40),
        line("a footer that runs across the width of both", 0, 200)},
       {line("R1", 300, 0), line("R2", 300, 40)},
       {"L1", "L2", "R1", "R2", "a footer that runs across the width of both"}},
      {"beside the last line, after a heading",
       {line("A", 0, 0),
        line("a heading that runs across the whole width of the page, and more", 0, 50),
        line("B", 0, 100)},
       {line("Z", 500, 100)},
       {"A", "a heading that runs across the whole width of the page, and more", "B", "Z"}},
      {"into nothing", {}, {line("A", 0, 0)}, {"A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<ReadLine> lines = c.lines;
    insertBlock(lines, c.block);
    EXPECT_EQ(textsOf(lines), c.order);
  }
}

TEST(PieceOf, TextGlyphsAndBoxOfAPiece) {
  const ReadLine whole = line("ab cd", 0, 10);
  const ReadLine right = pieceOf(whole, 2, 4, 25, 48);
  EXPECT_EQ(right.text, "cd");
  ASSERT_EQ(right.glyphs.size(), 2u);
  EXPECT_EQ(right.glyphs[0].start, 0u);
  EXPECT_EQ(right.glyphs[1].end, 2u);
  EXPECT_EQ(right.box.left, 25);
  EXPECT_EQ(right.box.right, 48);
  EXPECT_EQ(right.box.top, 10);
  EXPECT_EQ(right.box.bottom, 30);
  // UTF-16 ranges of text beyond the Basic Multilingual Plane.
  ReadLine wide;
  wide.text = "\xF0\x9F\x98\x80 \xEA\xB0\x80";  // An emoji (2 units), a blank, a syllable.
  wide.glyphs = {{0, 2, 0, 0, 8, 20}, {3, 4, 20, 0, 28, 20}};
  wide.box = {0, 0, 28, 20};
  const ReadLine syllable = pieceOf(wide, 1, 2, 15, 28);
  EXPECT_EQ(syllable.text, "\xEA\xB0\x80");
  EXPECT_EQ(syllable.glyphs[0].start, 0u);
  EXPECT_EQ(syllable.glyphs[0].end, 1u);
}

TEST(CutAtGutters, LinesAcrossAGutterBecomeTwoColumns) {
  // Left column at x 0..70, right at x 200..; the gutter is x 80..190.
  std::vector<ReadLine> lines{line("aaaaaaa", 0, 0), line("title of the page", 0, 40)};
  lines[0] = line("aaaaaaa             bbbbbbb", 0, 0);
  lines[1] = line("ccccccc             ddddddd", 0, 40);
  lines.push_back(line("a footer across the whole page", 0, 100));
  const GutterFinder gutters = [](const PixelBox& box) {
    std::vector<std::pair<int, int>> found;
    if (box.bottom <= 60) found.push_back({78, 200});
    return found;
  };
  cutAtGutters(lines, gutters);
  EXPECT_EQ(textsOf(lines),
            (Texts{"aaaaaaa", "ccccccc", "bbbbbbb", "ddddddd", "a footer across the whole page"}));
  EXPECT_EQ(lines[0].box.right, 78);
  EXPECT_EQ(lines[2].box.left, 200);
  EXPECT_EQ(lines[2].glyphs.front().start, 0u);

  // A gutter with nothing on one side cuts nothing.
  std::vector<ReadLine> one{line("aaaaaaa", 0, 0)};
  cutAtGutters(one, [](const PixelBox&) { return std::vector<std::pair<int, int>>{{100, 300}}; });
  EXPECT_EQ(textsOf(one), Texts{"aaaaaaa"});
}

}  // namespace
}  // namespace tarnwick::vision
