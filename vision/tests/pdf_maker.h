// Small PDF documents for the tests, written byte by byte.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::vision::testing {

// x1, y1, x2, y2 in points, as a PDF box array holds them.
using PdfBox = std::array<double, 4>;

struct PdfPage {
  PdfBox mediaBox{0, 0, 612, 792};
  std::optional<PdfBox> cropBox;
  int rotate = 0;
  // The page's content stream; its font /F1 is Helvetica.
  std::string content;
};

// A PDF 1.4 file with these pages (none at all is allowed).
std::string makePdf(const std::vector<PdfPage>& pages);

// The content stream that fills the rectangle x, y, width, height in black.
std::string blackRectangle(double x, double y, double width, double height);

// The content stream that writes text in 24-point Helvetica at x, y.
std::string textAt(double x, double y, const std::string& text);

}  // namespace tarnwick::vision::testing
