#include "vision/page_reader.h"

#include <gtest/gtest.h>

namespace tarnwick::vision {
namespace {

ReadLine at(const PixelBox& box, bool vertical = false) {
  ReadLine line;
  line.text = "x";
  line.box = box;
  line.vertical = vertical;
  return line;
}

TEST(DoubtfulLines, VerticalOverlappingOrBrokenOnOneRow) {
  struct Case {
    const char* label;
    std::vector<ReadLine> lines;
    std::vector<bool> doubtful;
  };
  const std::vector<Case> cases = {
      {"lines of a paragraph", {at({0, 0, 500, 20}), at({0, 30, 480, 50})}, {false, false}},
      {"read as vertical text", {at({0, 0, 20, 200}, true), at({100, 0, 500, 20})}, {true, false}},
      {"the same ink twice", {at({100, 0, 150, 20}), at({104, 10, 154, 30})}, {true, true}},
      {"touching rows", {at({0, 0, 500, 22}), at({0, 18, 480, 40})}, {false, false}},
      {"one line in two pieces", {at({60, 0, 400, 20}), at({0, 2, 50, 20})}, {true, true}},
      {"two columns", {at({0, 0, 200, 20}), at({260, 0, 500, 20})}, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(doubtfulLines(c.lines, 20), c.doubtful);
  }
}

TEST(RegionsToReread, TakeInTheLinesOnTheirRowsAndJoinWhenNear) {
  const std::vector<ReadLine> lines{
      at({60, 0, 400, 20}),    // 0: the rest of a line whose start was lost
      at({0, 40, 400, 60}),    // 1: a line read whole
      at({600, 40, 900, 60}),  // 2: the next column, far across
      at({0, 80, 400, 100}),   // 3: a line read whole
  };
  // The lost start of line 0.
  std::vector<Region> regions = regionsToReread({{0, 2, 50, 18}}, lines, 20);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].lines, std::vector<size_t>{0});
  EXPECT_EQ(regions[0].box.left, 0);
  EXPECT_EQ(regions[0].box.right, 400);

  // Ink lost beside line 1, and beside it again: one region with line 1;
  // the next column stays out.
  regions = regionsToReread({{405, 42, 415, 58}, {430, 42, 440, 58}}, lines, 20);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].lines, std::vector<size_t>{1});
  EXPECT_EQ(regions[0].box.right, 440);

  // Two seeds far apart stay two regions.
  EXPECT_EQ(regionsToReread({{0, 2, 50, 18}, {0, 82, 50, 98}}, lines, 20).size(), 2u);
}

}  // namespace
}  // namespace tarnwick::vision
