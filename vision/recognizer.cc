#include "vision/recognizer.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "common/utf8.h"

namespace tarnwick::vision {

namespace {

// The scanner's language codes and the models that recognise them.
struct LanguageModel {
  const char* code;
  const char* model;
  bool latin;  // Written in Latin script: the fast level takes only these.
};
constexpr LanguageModel kLanguageModels[] = {
    {"en-US", "eng", true},
    {"ko-KR", "kor", false},
};

// Page segmentation, chosen on the OCR benchmark (bench/ocr): fully
// automatic layout analysis (PSM_AUTO) is the only mode that reads columns
// one after the other, and reads English as well as any mode; but on some
// clean Korean pages it shatters the lines into pieces of a letter or two
// (85% of characters wrong where the single-column mode gets them all). So a
// page is read with PSM_AUTO, and read again as one column of text
// (PSM_SINGLE_COLUMN) when that left it in pieces.
constexpr tesseract::PageSegMode kLayout = tesseract::PSM_AUTO;
constexpr tesseract::PageSegMode kLayoutWhenShattered = tesseract::PSM_SINGLE_COLUMN;

// Whether a reading looks shattered: at least four lines, and a third or
// more of them hold no more than two characters.
bool shattered(const std::vector<TextObservation>& lines) {
  if (lines.size() < 4) return false;
  size_t pieces = 0;
  for (const TextObservation& line : lines) {
    const std::string& text = line.topCandidates.front().string();
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != ' ' && (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++characters;
    }
    if (characters <= 2) ++pieces;
  }
  return 3 * pieces >= lines.size();
}

std::string modelFolder() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != 0) {
    return prefix;
  }
  return "/usr/share/tesseract-ocr/5/tessdata";
}

const LanguageModel* modelOf(const std::string& code) {
  for (const LanguageModel& m : kLanguageModels) {
    if (code == m.code) return &m;
  }
  return nullptr;
}

using EngineMap = std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>>;

// Engines stay loaded for the life of the process, one per set of models:
// loading a model takes far longer than reading a page. They are released
// by an exit handler registered once the first engine is loaded, so that it
// runs before the engine library's own exit-time clean-up of the models they
// share.
EngineMap* loadedEngines = nullptr;

tesseract::TessBaseAPI* engineFor(const std::string& models, bool dictionaries) {
  if (loadedEngines == nullptr) loadedEngines = new EngineMap;
  const std::string key = models + (dictionaries ? "+dict" : "");
  if (auto it = loadedEngines->find(key); it != loadedEngines->end()) return it->second.get();
  auto engine = std::make_unique<tesseract::TessBaseAPI>();
  // Language correction off: the word lists play no part in the reading.
  const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
  const std::vector<std::string> values(2, dictionaries ? "1" : "0");
  if (engine->Init(modelFolder().c_str(), models.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0,
                   &names, &values, false) != 0) {
    return nullptr;
  }
  static const bool releasedAtExit = std::atexit([] {
                                       delete loadedEngines;
                                       loadedEngines = nullptr;
                                     }) == 0;
  (void)releasedAtExit;
  return loadedEngines->emplace(key, std::move(engine)).first->second.get();
}

bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

NormalizedRect normalized(int left, int top, int right, int bottom, int width, int height) {
  return {static_cast<double>(left) / width, static_cast<double>(height - bottom) / height,
          static_cast<double>(right - left) / width, static_cast<double>(bottom - top) / height};
}

// Reads image with engine in layout mode: the lines in reading order, each
// built from its symbols so that every symbol's UTF-16 range and box are
// known; lines of nothing but blanks left out. None when the engine fails.
std::optional<std::vector<TextObservation>> read(tesseract::TessBaseAPI& engine, const Image& image,
                                                 tesseract::PageSegMode layout) {
  const int width = static_cast<int>(image.width());
  const int height = static_cast<int>(image.height());
  engine.SetPageSegMode(layout);
  engine.SetImage(image.pix());
  if (engine.Recognize(nullptr) != 0) {
    engine.Clear();
    return std::nullopt;
  }
  std::vector<TextObservation> observations;
  const std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
  if (it) {
    // The line being read: its text, glyphs and UTF-16 length so far.
    std::string text;
    std::vector<RecognizedText::Glyph> glyphs;
    size_t length = 0;
    float confidence = 0;
    NormalizedRect lineBox;
    auto finishLine = [&] {
      if (!isBlank(text)) {
        observations.push_back(
            {lineBox,
             {RecognizedText(std::move(text), confidence, std::move(glyphs), width, height)}});
      }
      text.clear();
      glyphs.clear();
      length = 0;
    };
    do {
      if (it->Empty(tesseract::RIL_SYMBOL)) continue;
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
        if (!text.empty()) finishLine();
        int l = 0, t = 0, r = 0, b = 0;
        it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b);
        lineBox = normalized(l, t, r, b, width, height);
        confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
      } else if (it->IsAtBeginningOf(tesseract::RIL_WORD) && it->BlanksBeforeWord() > 0) {
        // Words the engine reads as joined (Hangul often is) stay joined.
        text += ' ';
        ++length;
      }
      const std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
      if (symbol == nullptr || symbol[0] == 0) continue;
      const std::string piece = utf8::repair(symbol.get());
      RecognizedText::Glyph glyph;
      glyph.start = length;
      length += utf8::utf16Length(piece);
      glyph.end = length;
      it->BoundingBox(tesseract::RIL_SYMBOL, &glyph.left, &glyph.top, &glyph.right, &glyph.bottom);
      text += piece;
      glyphs.push_back(glyph);
    } while (it->Next(tesseract::RIL_SYMBOL));
    if (!text.empty()) finishLine();
  }
  engine.Clear();
  return observations;
}

}  // namespace

std::optional<NormalizedRect> RecognizedText::boundingBox(size_t location, size_t length) const {
  const size_t end = location + length;
  bool any = false;
  int left = 0, top = 0, right = 0, bottom = 0;
  for (const Glyph& g : glyphs_) {
    if (g.end <= location || g.start >= end) continue;
    if (!any) {
      left = g.left, top = g.top, right = g.right, bottom = g.bottom;
      any = true;
    } else {
      left = std::min(left, g.left), top = std::min(top, g.top);
      right = std::max(right, g.right), bottom = std::max(bottom, g.bottom);
    }
  }
  if (!any) return std::nullopt;
  return normalized(left, top, right, bottom, imageWidth_, imageHeight_);
}

std::optional<std::vector<std::string>> TextRecognitionRequest::supportedRecognitionLanguages()
    const {
  std::error_code error;
  const std::string folder = modelFolder();
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  std::vector<std::string> codes;
  for (const LanguageModel& m : kLanguageModels) {
    if (level_ == RecognitionLevel::fast && !m.latin) continue;
    if (std::filesystem::exists(folder + "/" + m.model + ".traineddata", error)) {
      codes.push_back(m.code);
    }
  }
  return codes;
}

std::variant<std::vector<TextObservation>, std::string> TextRecognitionRequest::perform(
    const Image& image) const {
  // The models of the languages, in order, first one leading; with automatic
  // detection each word is read in whichever of them fits it best.
  std::string models;
  for (const std::string& code : languages_) {
    const LanguageModel* m = modelOf(code);
    if (m == nullptr) return "no recognition model for the language " + code;
    const std::string model = m->model;
    if (!detectsLanguage_ && !models.empty()) break;
    if (("+" + models + "+").find("+" + model + "+") != std::string::npos) continue;
    models += (models.empty() ? "" : "+") + model;
  }
  if (models.empty()) return std::string("no recognition language was given");
  tesseract::TessBaseAPI* engine = engineFor(models, usesCorrection_);
  if (engine == nullptr) return "the recognition models " + models + " could not be loaded";

  if (image.width() <= 0 || image.height() <= 0) return std::vector<TextObservation>{};
  std::optional<std::vector<TextObservation>> lines = read(*engine, image, kLayout);
  if (lines && shattered(*lines)) {
    if (std::optional<std::vector<TextObservation>> again =
            read(*engine, image, kLayoutWhenShattered)) {
      lines = std::move(again);
    }
  }
  if (!lines) return std::string("the text of the image could not be recognised");
  return std::move(*lines);
}

void limitRecognizerThreads(char** argv) {
#ifdef __linux__
  // Tesseract runs parts of its network on OpenMP threads, several at once,
  // which takes more processor time for little gain on one page. OpenMP
  // reads its thread limit from the environment only when it starts, before
  // main; so the program starts itself again, once, with the limit set.
  // When that cannot be done, it goes on as it is.
  const char* limit = std::getenv("OMP_THREAD_LIMIT");
  if (limit != nullptr && std::strcmp(limit, "1") == 0) return;
  setenv("OMP_THREAD_LIMIT", "1", 1);
  execv("/proc/self/exe", argv);
#else
  (void)argv;
#endif
}

}  // namespace tarnwick::vision
