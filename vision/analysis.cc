/*
 * Turns the recognised text of one image into output events. analyze performs the request built by
 * requestFor and, for each observation, takes its first candidate. Unless sensitiveOnly is set, it
 * adds a line event with text, confidence, box and, when asked, word boxes. It then adds one event
 * for each sensitive match from findSensitive whose span starts and ends on character boundaries.
 * box converts every rectangle to a flipped, rounded form. wordBoxes finds no words until
 * buildWordRegex has built wordRegex.
 */
#include "vision/analysis.h"

#include <unicode/brkiter.h>
#include <unicode/regex.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "vision/output.h"
#include "vision/sensitive.h"

namespace tarnwick::vision {

namespace {

// Stays null until buildWordRegex succeeds; while it is null, wordBoxes returns no words.
std::unique_ptr<icu::RegexPattern> wordRegex;  // Built by buildWordRegex.

// Whether [start, end) of text begins and ends on character boundaries
// (between extended grapheme clusters) within the text.
class CharacterBoundaries {
 public:
  // If the break iterator cannot be created, breaks_ stays null and wholeCharacters returns false
  // for every span, so callers drop every span.
  explicit CharacterBoundaries(const icu::UnicodeString& text) : length_(text.length()) {
    UErrorCode error = U_ZERO_ERROR;
    breaks_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), error));
    if (U_FAILURE(error)) breaks_.reset();
    if (breaks_) breaks_->setText(text);
  }

  // Reversed or out-of-range spans are refused before the iterator is asked; for example, start 3
  // and end 2 give false.
  bool wholeCharacters(int32_t start, int32_t end) {
    if (!breaks_ || start < 0 || end > length_ || start > end) return false;
    return breaks_->isBoundary(start) && breaks_->isBoundary(end);
  }

 private:
  std::unique_ptr<icu::BreakIterator> breaks_;
  int32_t length_;
};

std::string utf8Of(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Uses the fast or accurate level, the requested languages filtered against the supported ones,
// automatic language detection, and no language correction.
TextRecognitionRequest requestFor(const Options& options) {
  TextRecognitionRequest request;
  request.setRecognitionLevel(options.fast ? RecognitionLevel::fast : RecognitionLevel::accurate);
  const std::optional<std::vector<std::string>> supported = request.supportedRecognitionLanguages();
  request.setRecognitionLanguages(recognitionLanguages(options.languages, supported));
  request.setAutomaticallyDetectsLanguage(true);
  request.setUsesLanguageCorrection(false);
  return request;
}

}  // namespace

// Matches runs of non-whitespace; on a compile error the pattern is reset to null.
void buildWordRegex() {
  UErrorCode error = U_ZERO_ERROR;
  wordRegex.reset(icu::RegexPattern::compile(u"\\S+", 0, error));
  if (U_FAILURE(error)) wordRegex.reset();
}

// Keeps the requested codes that are supported, in requested order. Requested {"ko-KR","xx"} with
// supported {"en-US","ko-KR"} gives {"ko-KR"}; with no supported list, or no match, the result is
// {"en-US"}.
std::vector<std::string> recognitionLanguages(
    const std::vector<std::string>& requested,
    const std::optional<std::vector<std::string>>& supported) {
  std::vector<std::string> languages;
  if (supported) {
    for (const std::string& code : requested) {
      if (std::find(supported->begin(), supported->end(), code) != supported->end()) {
        languages.push_back(code);
      }
    }
  }
  if (languages.empty()) languages.push_back("en-US");
  return languages;
}

// Match offsets are UTF-16 units of text; a word that splits a grapheme cluster, or has no box, is
// skipped.
std::vector<EventObject> wordBoxes(const RecognizedText& candidate,
                                   const icu::UnicodeString& text) {
  std::vector<EventObject> words;
  if (!wordRegex) return words;
  UErrorCode error = U_ZERO_ERROR;
  const std::unique_ptr<icu::RegexMatcher> matcher(wordRegex->matcher(text, error));
  if (U_FAILURE(error)) return words;
  CharacterBoundaries boundaries(text);
  // The loop stops at the first ICU error as well as when no match is left.
  while (matcher->find(error) && U_SUCCESS(error)) {
    const int32_t start = matcher->start(error);
    const int32_t end = matcher->end(error);
    if (!boundaries.wholeCharacters(start, end)) continue;
    const std::optional<NormalizedRect> rect =
        candidate.boundingBox(static_cast<size_t>(start), static_cast<size_t>(end - start));
    if (!rect) continue;
    words.push_back(
        EventObject().set("start", int64_t{start}).set("end", int64_t{end}).set("box", box(*rect)));
  }
  return words;
}

// For example, x 0.2, width -0.1, y 0.3 and height 0.5 give left 0.1, greatest y 0.8, top 0.2,
// width 0.1 and height 0.5.
Box box(const NormalizedRect& rect) {
  // Standard form: the least x and the greatest y of the area covered.
  const double minX = std::min(rect.x, rect.x + rect.width);
  const double maxY = std::max(rect.y, rect.y + rect.height);
  auto rounded = [](double v) {
    const double p = v * 10000;
    // Rounds to four decimals, halves away from zero: adding the largest double below one half
    // does not push a value just under a half to the next whole. A scaled -3.5 becomes -4.
    const double whole = std::trunc(p + std::copysign(0.49999999999999994, p));
    return std::copysign(whole, p) / 10000;
  };
  return {rounded(minX), rounded(1 - maxY), rounded(std::fabs(rect.width)),
          rounded(std::fabs(rect.height))};
}

void prepareAnalysis(const Options& options) { requestFor(options).prepare(); }

// Observations with no candidates give no events.
Analysis analyze(const Image& image, const Options& options) {
  auto performed = requestFor(options).perform(image);
  if (auto* failure = std::get_if<std::string>(&performed)) fail("vision: " + *failure);

  Analysis analysis;
  for (const TextObservation& observation : std::get<std::vector<TextObservation>>(performed)) {
    if (observation.topCandidates.empty()) continue;
    const RecognizedText& candidate = observation.topCandidates.front();
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(candidate.string());
    if (!options.sensitiveOnly) {
      EventObject line;
      line.set("text", candidate.string())
          .set("confidence", static_cast<double>(candidate.confidence()))
          .set("box", box(observation.boundingBox));
      if (options.words) line.set("words", wordBoxes(candidate, text));
      analysis.lines.push_back(std::move(line));
    }
    // Sensitive matches are searched even when only sensitive output is asked for. A match that
    // crosses a grapheme cluster is dropped, and one with no box of its own takes the
    // observation's box.
    CharacterBoundaries boundaries(text);
    for (const Match& match : findSensitive(text)) {
      const auto start = static_cast<int32_t>(match.location);
      const auto end = static_cast<int32_t>(match.location + match.length);
      if (!boundaries.wholeCharacters(start, end)) continue;
      const NormalizedRect rect =
          candidate.boundingBox(match.location, match.length).value_or(observation.boundingBox);
      analysis.sensitive.push_back(EventObject()
                                       .set("kind", match.kind)
                                       .set("text", utf8Of(text.tempSubStringBetween(start, end)))
                                       .set("box", box(rect)));
    }
  }
  return analysis;
}

}  // namespace tarnwick::vision
