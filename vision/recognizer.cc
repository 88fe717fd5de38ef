#include "vision/recognizer.h"

#include <tesseract/baseapi.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "vision/page/line_reader.h"
#include "vision/page/page_reader.h"

namespace tarnwick::vision {

namespace {

// The scanner's language codes and the models that recognise them.
struct LanguageModel {
  const char* code;
  const char* model;
  UScriptCode script;  // The fast level takes only Latin-script languages.
};
constexpr LanguageModel kLanguageModels[] = {
    {"en-US", "eng", USCRIPT_LATIN},
    {"ko-KR", "kor", USCRIPT_HANGUL},
};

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

// Engines stay loaded for the life of the process, one per model:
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

NormalizedRect normalized(const PixelBox& box, int width, int height) {
  return {static_cast<double>(box.left) / width, static_cast<double>(height - box.bottom) / height,
          static_cast<double>(box.width()) / width, static_cast<double>(box.height()) / height};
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
  return normalized({left, top, right, bottom}, imageWidth_, imageHeight_);
}

std::optional<std::vector<std::string>> TextRecognitionRequest::supportedRecognitionLanguages()
    const {
  std::error_code error;
  const std::string folder = modelFolder();
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  std::vector<std::string> codes;
  for (const LanguageModel& m : kLanguageModels) {
    if (level_ == RecognitionLevel::fast && m.script != USCRIPT_LATIN) continue;
    if (std::filesystem::exists(folder + "/" + m.model + ".traineddata", error)) {
      codes.push_back(m.code);
    }
  }
  return codes;
}

std::variant<std::vector<LanguageEngine>, std::string> TextRecognitionRequest::engines() const {
  // The models of the languages, in order, first one leading; with automatic
  // detection each word is read in whichever of them fits it best.
  std::vector<LanguageEngine> engines;
  std::vector<const LanguageModel*> taken;
  for (const std::string& code : languages_) {
    const LanguageModel* m = modelOf(code);
    if (m == nullptr) return "no recognition model for the language " + code;
    if (!detectsLanguage_ && !taken.empty()) break;
    if (std::find(taken.begin(), taken.end(), m) != taken.end()) continue;
    tesseract::TessBaseAPI* engine = engineFor(m->model, usesCorrection_);
    if (engine == nullptr) {
      return "the recognition model " + std::string(m->model) + " could not be loaded";
    }
    taken.push_back(m);
    engines.push_back({engine, m->script});
  }
  if (engines.empty()) return std::string("no recognition language was given");
  return engines;
}

void TextRecognitionRequest::prepare() const { (void)engines(); }

std::variant<std::vector<TextObservation>, std::string> TextRecognitionRequest::perform(
    const Image& image) const {
  auto found = engines();
  if (const auto* failure = std::get_if<std::string>(&found)) return *failure;
  std::vector<LanguageEngine>& loaded = std::get<std::vector<LanguageEngine>>(found);

  if (image.width() <= 0 || image.height() <= 0) return std::vector<TextObservation>{};
  LineReader reader(std::move(loaded));
  std::optional<std::vector<ReadLine>> lines = readPage(reader, image.pix());
  if (!lines) return std::string("the text of the image could not be recognised");
  const int width = static_cast<int>(image.width());
  const int height = static_cast<int>(image.height());
  std::vector<TextObservation> observations;
  observations.reserve(lines->size());
  for (ReadLine& line : *lines) {
    observations.push_back({normalized(line.box, width, height),
                            {RecognizedText(std::move(line.text), line.confidence,
                                            std::move(line.glyphs), width, height)}});
  }
  return observations;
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
