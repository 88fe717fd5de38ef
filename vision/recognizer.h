// Text recognition, as the scanner asks for it: a request with a level and
// languages, performed on one picture, giving the recognised lines in reading
// order. Backed by Tesseract's LSTM engine with the installed models.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vision/image.h"

namespace tarnwick::vision {

struct LanguageEngine;

// A rectangle in fractions of the picture's width and height, origin at the
// bottom left, y growing upwards.
struct NormalizedRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The best reading of one line.
class RecognizedText {
 public:
  // One recognised character: its UTF-16 range in the text and its box in
  // pixels (origin at the top left; right and bottom exclusive).
  struct Glyph {
    size_t start = 0;
    size_t end = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
  };

  RecognizedText() = default;
  RecognizedText(std::string text, float confidence, std::vector<Glyph> glyphs, int imageWidth,
                 int imageHeight)
      : text_(std::move(text)),
        confidence_(confidence),
        glyphs_(std::move(glyphs)),
        imageWidth_(imageWidth),
        imageHeight_(imageHeight) {}

  // The line's text, words separated by one blank.
  const std::string& string() const { return text_; }
  // 0 to 1.
  float confidence() const { return confidence_; }
  // The box of the UTF-16 range [location, location + length) of the text:
  // the union of the boxes of the glyphs it touches; none when it touches
  // none (the blanks between words have no glyph).
  std::optional<NormalizedRect> boundingBox(size_t location, size_t length) const;

 private:
  std::string text_;
  float confidence_ = 0;
  std::vector<Glyph> glyphs_;
  int imageWidth_ = 1;
  int imageHeight_ = 1;
};

// One recognised line.
struct TextObservation {
  NormalizedRect boundingBox;
  std::vector<RecognizedText> topCandidates;  // The best one; empty when there is none.
};

enum class RecognitionLevel { accurate, fast };

class TextRecognitionRequest {
 public:
  void setRecognitionLevel(RecognitionLevel level) { level_ = level; }
  // The codes of the languages the level can recognise ("en-US", "ko-KR",
  // ...): those whose model is installed, and only Latin-script ones at the
  // fast level. None when the models cannot be looked for.
  std::optional<std::vector<std::string>> supportedRecognitionLanguages() const;
  void setRecognitionLanguages(std::vector<std::string> languages) {
    languages_ = std::move(languages);
  }
  void setAutomaticallyDetectsLanguage(bool on) { detectsLanguage_ = on; }
  void setUsesLanguageCorrection(bool on) { usesCorrection_ = on; }

  // Loads the models that perform needs, so that it need not load them;
  // a failure to load is left for perform to report.
  void prepare() const;

  // Recognises image: its lines in reading order (read so that no printed
  // text is left unread, see page/page_reader.h), or the failure's description.
  // Lines that hold nothing but blanks are left out.
  std::variant<std::vector<TextObservation>, std::string> perform(const Image& image) const;

 private:
  // The loaded engines of the languages, in order, or the failure's
  // description.
  std::variant<std::vector<LanguageEngine>, std::string> engines() const;

  RecognitionLevel level_ = RecognitionLevel::accurate;
  std::vector<std::string> languages_;
  bool detectsLanguage_ = false;
  bool usesCorrection_ = true;
};

// Holds the recognizer to one thread; must run before anything else of the
// process, since it may start the program again (see the definition).
void limitRecognizerThreads(char** argv);

}  // namespace tarnwick::vision
