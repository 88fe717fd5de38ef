/*
 * Tests readingOrder on pages of named line boxes, each 20 pixels high. read passes the boxes in
 * the listed order and maps the returned indexes back to names, so each case gives its expected
 * order as names. The cases cover one and two columns, lines across both columns above or below
 * them, a table's two columns and a list set in line by line.
 */
#include "vision/page/reading_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::vision {
namespace {

// A page of named line boxes, each 20 pixels high.
struct Line {
  std::string name;
  PixelBox box;
};

Line at(std::string name, int left, int top, int right) {
  return {std::move(name), {left, top, right, top + 20}};
}

std::vector<std::string> read(const std::vector<Line>& page) {
  std::vector<PixelBox> boxes;
  for (const Line& l : page) boxes.push_back(l.box);
  std::vector<std::string> names;
  // readingOrder returns indexes into boxes, so a case may list its lines in any order.
  for (const size_t i : readingOrder(boxes)) names.push_back(page[i].name);
  return names;
}

using Names = std::vector<std::string>;

// Columns are read left to right and each from top to bottom; a line across both columns is read
// before them when above and after them when below. Short lines set in by turn, with no empty gap
// beside them, are one column read from top to bottom.
TEST(ReadingOrder, ColumnsOneAfterTheOtherAndLinesDownEach) {
  struct Case {
    const char* label;
    std::vector<Line> page;  // In no particular order.
    Names order;
  };
  const std::vector<Case> cases = {
      {"one column",
       {at("2", 0, 30, 400), at("1", 0, 0, 380), at("3", 0, 60, 200)},
       {"1", "2", "3"}},
      {"two columns, rows level",
       {at("R1", 300, 0, 500), at("L1", 0, 0, 200), at("R2", 300, 30, 480), at("L2", 0, 30, 190)},
       {"L1", "L2", "R1", "R2"}},
      {"a heading across both columns, then the columns",
       {at("L1", 0, 40, 200), at("H", 0, 0, 500), at("R1", 300, 40, 500), at("L2", 0, 70, 200),
        at("R2", 300, 70, 480)},
       {"H", "L1", "L2", "R1", "R2"}},
      {"two columns, then a line across both below them",
       {at("L1", 0, 0, 200), at("R1", 300, 0, 500), at("L2", 0, 30, 200), at("R2", 300, 30, 500),
        at("F", 0, 70, 500)},
       {"L1", "L2", "R1", "R2", "F"}},
      {"labels and values of a table, a column each",
       {at("v1", 400, 0, 500), at("l1", 0, 0, 60), at("l2", 0, 40, 40), at("v2", 400, 40, 600)},
       {"l1", "l2", "v1", "v2"}},
      {"a list of short lines, every other one set in (no gutter beside them)",
       {at("a", 0, 0, 40), at("b", 40, 40, 100), at("c", 0, 80, 40), at("d", 40, 120, 100),
        at("e", 0, 160, 30), at("f", 40, 200, 100)},
       {"a", "b", "c", "d", "e", "f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(read(c.page), c.order);
  }
}

// No boxes give an empty order.
TEST(ReadingOrder, NoLines) { EXPECT_TRUE(readingOrder({}).empty()); }

}  // namespace
}  // namespace tarnwick::vision
