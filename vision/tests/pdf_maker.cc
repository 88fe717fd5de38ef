/*
 * Builds small PDF files as strings: makePdf writes a catalog, a page tree and one Helvetica font,
 * then a page object and a content object for each page. It then writes a cross-reference table
 * from each object's byte offset and a trailer pointing at it. blackRectangle and textAt give
 * content streams for PdfPage::content.
 */
#include "vision/tests/pdf_maker.h"

#include <cstdio>
#include <sstream>

namespace tarnwick::vision::testing {

namespace {

std::string boxText(const PdfBox& box) {
  std::ostringstream out;
  out << "[" << box[0] << " " << box[1] << " " << box[2] << " " << box[3] << "]";
  return out.str();
}

}  // namespace

std::string makePdf(const std::vector<PdfPage>& pages) {
  // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content for
  // each page.
  std::vector<std::string> objects;
  std::string kids;
  // Page i is object 4 + 2i and its content object 5 + 2i, so two pages give the kids "4 0 R 6 0 R
  // ".
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                    " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    const PdfPage& page = pages[i];
    std::string dict = "<< /Type /Page /Parent 2 0 R /MediaBox " + boxText(page.mediaBox);
    // A crop box is written only when set and a rotation only when not 0.
    if (page.cropBox) dict += " /CropBox " + boxText(*page.cropBox);
    if (page.rotate != 0) dict += " /Rotate " + std::to_string(page.rotate);
    dict += " /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(5 + 2 * i) +
            " 0 R >>";
    objects.push_back(dict);
    // The length counts the content bytes alone, so the newlines around them stay outside the
    // stream's data.
    objects.push_back("<< /Length " + std::to_string(page.content.size()) + " >>\nstream\n" +
                      page.content + "\nendstream");
  }

  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it points at the object's "N 0 obj"
    // line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // Entry 0 is the free head of the table, so the table has one entry more than there are objects.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t offset : offsets) {
    char line[32];
    // Each entry is 20 bytes: a ten-digit offset, a space, five zeros, " n " and a newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string blackRectangle(double x, double y, double width, double height) {
  std::ostringstream out;
  out << "0 0 0 rg " << x << " " << y << " " << width << " " << height << " re f";
  return out.str();
}

std::string textAt(double x, double y, const std::string& text) {
  std::ostringstream out;
  out << "BT /F1 24 Tf " << x << " " << y << " Td (" << text << ") Tj ET";
  return out.str();
}

}  // namespace tarnwick::vision::testing
