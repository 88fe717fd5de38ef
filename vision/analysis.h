// Recognition of one picture: its lines, their words and the sensitive data
// in them, as JSON-ready records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "vision/event.h"
#include "vision/image.h"
#include "vision/options.h"
#include "vision/recognizer.h"

namespace tarnwick::vision {

struct Analysis {
  std::vector<EventObject> lines;      // Line records.
  std::vector<EventObject> sensitive;  // Sensitive records.
};

// Builds the word expression ("\S+"); once, at start-up.
void buildWordRegex();

// Loads what analyze needs under options (the recognition models), so that
// pictures analysed afterwards, here or in a child process, need not load
// it each time. A failure is left for analyze to report.
void prepareAnalysis(const Options& options);

// Recognises the text of image under options. A recognition failure ends
// the process through fail ("vision: " and its description).
Analysis analyze(const Image& image, const Options& options);

// The languages given to the recognizer: the requested codes that are
// supported (exact text equality), in the requested order with repeats; else
// "en-US" alone. An unknown supported list counts as empty.
std::vector<std::string> recognitionLanguages(
    const std::vector<std::string>& requested,
    const std::optional<std::vector<std::string>>& supported);

// The word records of a line: one per run of non-white-space of text whose
// UTF-16 range lies on character boundaries and has a box from candidate.
std::vector<EventObject> wordBoxes(const RecognizedText& candidate, const icu::UnicodeString& text);

// The four numbers of a box: x, 1 − the top edge, width and height of rect,
// each rounded to 4 decimal places, halves away from zero (on the double
// product with 10000; a zero keeps the product's sign).
Box box(const NormalizedRect& rect);

}  // namespace tarnwick::vision
