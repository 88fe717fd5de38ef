// Reading one printed line with the engine, in as many languages as were
// asked for: each word is read by the language that reads it best.
#pragma once

#include <unicode/uscript.h>

#include <optional>
#include <vector>

#include "vision/page/read_line.h"

struct Pix;

namespace tesseract {
class TessBaseAPI;
}

namespace tarnwick::vision {

// A picture of one printed line alone, with a margin, 8 bits a pixel, its
// ground white (255) and its ink black (0) whatever they are on the page:
// pixel (x, y) of it is pixel (x + dx, y + dy) of the page.
struct LinePicture {
  Pix* pix = nullptr;
  int dx = 0;
  int dy = 0;
};

// The engine loaded with one language's model.
struct LanguageEngine {
  tesseract::TessBaseAPI* engine = nullptr;
  // The script of the language's own letters. A model of another script
  // than Latin also reads Latin letters and digits, and reads Latin words
  // as such, badly and often with confidence.
  UScriptCode script = USCRIPT_LATIN;
};

// Reads lines with the engines of the languages, in order of preference.
// Each line is read first by the language that read most of the line
// before it (the first one for the first line), and by the others too
// where a model of another script than Latin read most of it in doubt
// (another language's reading with few words in doubt replaces it); the
// words in doubt are read again by the others, and the reading with the
// higher confidence is kept. A word is in doubt when its confidence is
// low, or when a model of another script than Latin read it with none of
// its script's letters. The engines are used in turn, never at once.
class LineReader {
 public:
  explicit LineReader(std::vector<LanguageEngine> languages) : languages_(std::move(languages)) {}

  // The line in picture, its boxes on the page, given the box of its ink
  // and the boxes of the pieces of ink it is made of (letters and parts of
  // letters, not marks) on the page; none when nothing was read.
  std::optional<ReadLine> read(const LinePicture& picture, const PixelBox& ink,
                               const std::vector<PixelBox>& pieces);

 private:
  std::vector<LanguageEngine> languages_;
  size_t first_ = 0;  // The language that reads the next line first.
};

}  // namespace tarnwick::vision
