#include "vision/page/line_reader.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "vision/page/blanks.h"
#include "vision/page/value_reading.h"
#include "vision/pix.h"

namespace tarnwick::vision {

namespace {

// Measured on the OCR benchmark's random pages (bench/ocr/make-pages, the
// tuning seed):
// - a word whose confidence is below this (of 100) is read again by the
//   other languages: a Hangul word read by the English model, or an
//   English one by the Korean model, mostly comes out below it, and most
//   words read by their own language's model above it;
// - where two readings of the same ink are weighed, a reading by a model of
//   another script than Latin gains this much when it is in that script,
//   and loses it when it holds none of that script's letters while the
//   other reading holds Latin ones.
constexpr float kDoubtfulBelow = 85;
// A line of whose words a model of another script than Latin, reading it
// first, reads more than this share in doubt is read whole by the other
// languages as well: such a model reads code lines among Korean ones so
// (0.85 to 1 on the test pictures), Korean lines with Latin words, numbers
// or addresses at 0.25 to 0.5. The reading of another language replaces its
// reading where less than kFewInDoubt of its words are in doubt: the Latin
// model reads such code lines so (0 to 0.17), Korean lines at 0.4 and more.
constexpr double kMostlyInDoubt = 0.5;
constexpr double kFewInDoubt = 0.25;
constexpr size_t kPiecesOfSyllable = 3;
// The Hangul compatibility letters, which stand alone outside syllables.
constexpr UChar32 kFirstLoneJamo = 0x3131, kLastLoneJamo = 0x318E;
constexpr double kOwnScript = 25;
constexpr double kDigitsAlone = 5;
// A word read over fewer inked columns than an eighth of its width stands
// over a blank.
constexpr int kInkedNum = 8, kInkedDen = 1;
// A line read as one glyph with less confidence than this is no text.
constexpr float kLoneGlyphNoise = 10;
// A line whose ink is less high than this many pixels (kSmallLatinPrint,
// when the Latin model reads it first) is read enlarged, by a whole factor
// of 2 to kMostEnlarged, to at least kEnlargedHeight pixels: the models
// read small print better so (the short stroke that tells Hangul 예 from 에
// is a pixel long at 12 pixels, and a period after 20-pixel Hangul a
// speck it leaves out). Latin print of 14 to 22 pixels reads about as well
// at its own size, in two thirds of the time. A line of one glyph (no
// wider than high) is read enlarged below kSmallGlyph pixels only: with no
// neighbours to go by, the Korean model takes an enlarged 끝 for 곧. The
// blanks the engine puts into enlarged digits and addresses ("940407-
// 1212041") are taken out where the ink has none.
constexpr int kSmallPrint = 22;
constexpr int kSmallGlyph = 20;
constexpr int kSmallLatinPrint = 14;
constexpr int kEnlargedHeight = 30;
constexpr int kMostEnlarged = 4;
// A word reread as a value keeps the glyphs of the other reading whose
// middles lie over it, or within an eighth of the line's height beside it
// (the engine's boxes are approximate at their edges).
constexpr int kValueSlack = 8;
// A dash between two digits that is at most 7/4 as long as the digits
// beside it are wide is a hyphen or an en dash, not an em dash (a hyphen
// of a gothic face is as long as a digit is wide, of the Baekmuk faces 1.4
// to 1.6 times, an em dash two digits long and more), and reads as a
// hyphen ("010-2481-8379"): the Korean model reads a hyphen between digits
// as "—" now and then, or a long one as a hyphen and the vowel ㅡ, and in
// the numbers a scanner looks for, digits stand a hyphen apart.
constexpr int kHyphenNum = 7, kHyphenDen = 4;

// One recognised character: its place in the line and on the page, and
// what kind of character it is.
struct Glyph {
  std::string text;
  RecognizedText::Glyph place;          // Its box on the page.
  UScriptCode script = USCRIPT_COMMON;  // Of its first code point.
  bool punctuation = false;
  // A Hangul letter standing alone, not in a syllable (ㅁ, ㅣ): what the
  // Korean model makes of a Latin letter or a stroke it cannot read.
  bool loneJamo = false;
  float confidence = 0;  // The engine's, in it alone; 0 to 100.
};

// One word as one language read it, in the page's pixels.
struct Word {
  float confidence = 0;  // 0 to 100.
  PixelBox box;
  bool blankBefore = false;
  size_t language = 0;  // Of the reader's languages.
  std::vector<Glyph> glyphs;
};

// The text of w.
std::string textOf(const Word& w) {
  std::string text;
  for (const Glyph& g : w.glyphs) text += g.text;
  return text;
}

// The glyphs of w, each as text.
std::vector<std::string> glyphTexts(const Word& w) {
  std::vector<std::string> texts;
  for (const Glyph& g : w.glyphs) texts.push_back(g.text);
  return texts;
}

// Whether w, read again over ink that no word of words covers, repeats the
// start of the word after it or the end of the word before it: the engine
// read that ink but placed its word beside it, and the ink would be printed
// twice. Digits are read as they stand: a group of digits may well repeat
// the next ("1111 1111").
bool repeatsNeighbour(const Word& w, const std::vector<Word>& words) {
  const std::string text = textOf(w);
  if (text.empty() ||
      std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const auto after = std::find_if(words.begin(), words.end(),
                                  [&](const Word& o) { return o.box.left > w.box.left; });
  if (after != words.end() && textOf(*after).starts_with(text)) return true;
  return after != words.begin() && textOf(*std::prev(after)).ends_with(text);
}

// Where the pixels of a picture of part of a line lie on the page: pixel
// (x, y) is pixel ((x + x0) / scale, (y + y0) / scale) of the line's
// picture, and that is pixel (dx, dy) of the page.
struct Placement {
  int x0 = 0;
  int y0 = 0;
  int scale = 1;
  int dx = 0;
  int dy = 0;

  int pageX(int x) const { return (x + x0) / scale + dx; }
  int pageY(int y) const { return (y + y0) / scale + dy; }
  // The column of the line's picture at page column x.
  int pictureX(int x) const { return (x - dx) * scale - x0; }
  // The placement of the part of the line's picture from its column from
  // on, set on margin more columns.
  Placement shifted(int from, int margin) const { return {x0 + from - margin, y0, scale, dx, dy}; }
};

// The words that language's engine reads in picture.
std::vector<Word> wordsOf(const LanguageEngine& language, size_t index, Pix* picture,
                          const Placement& at) {
  std::vector<Word> words;
  tesseract::TessBaseAPI& engine = *language.engine;
  engine.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  engine.SetImage(picture);
  if (engine.Recognize(nullptr) != 0) {
    engine.Clear();
    return words;
  }
  const std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
  if (it) {
    do {
      if (it->Empty(tesseract::RIL_SYMBOL)) continue;
      int l = 0, t = 0, r = 0, b = 0;
      if (it->IsAtBeginningOf(tesseract::RIL_WORD) || words.empty()) {
        Word word;
        word.confidence = it->Confidence(tesseract::RIL_WORD);
        it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b);
        word.box = {at.pageX(l), at.pageY(t), at.pageX(r), at.pageY(b)};
        word.blankBefore = !words.empty() && it->BlanksBeforeWord() > 0;
        word.language = index;
        words.push_back(std::move(word));
      }
      const std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
      if (symbol == nullptr || symbol[0] == 0 || symbol[0] == ' ') continue;
      const std::string piece = utf8::repair(symbol.get());
      Glyph glyph;
      it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b);
      glyph.place.left = at.pageX(l), glyph.place.top = at.pageY(t);
      glyph.place.right = at.pageX(r), glyph.place.bottom = at.pageY(b);
      UChar32 c = 0;
      int32_t i = 0;
      U8_NEXT(piece.data(), i, static_cast<int32_t>(piece.size()), c);
      UErrorCode error = U_ZERO_ERROR;
      glyph.script = c < 0 ? USCRIPT_INVALID_CODE : uscript_getScript(c, &error);
      glyph.punctuation = c >= 0 && u_ispunct(c);
      glyph.loneJamo = c >= kFirstLoneJamo && c <= kLastLoneJamo;
      glyph.text = piece;
      glyph.confidence = it->Confidence(tesseract::RIL_SYMBOL);
      words.back().glyphs.push_back(std::move(glyph));
    } while (it->Next(tesseract::RIL_SYMBOL));
  }
  engine.Clear();
  std::erase_if(words, [](const Word& w) { return w.glyphs.empty(); });
  if (!words.empty()) words.front().blankBefore = false;
  return words;
}

// Whether a glyph is a mark that joins the parts of numbers, addresses and
// names without blanks.
bool joins(const Glyph& g) {
  return g.text == "-" || g.text == "." || g.text == "@" || g.text == "/" || g.text == "_";
}

bool isDigit(const Glyph& g) { return g.text.size() == 1 && g.text[0] >= '0' && g.text[0] <= '9'; }

// Whether g is a letter or mark that the engine reads for a digit in some
// faces: a zero as O, o, D or Q, a one as l, I, |, ! or a bracket, a five
// as S, an eight as B.
bool looksLikeDigit(const Glyph& g) {
  return g.text.size() == 1 &&
         std::string_view("ODQoIl|!]}SB").find(g.text[0]) != std::string_view::npos;
}

// The runs [from, to) of w's glyphs that hold digits, periods and hyphens
// between them, and letters that look like digits: at least kRunDigits
// digits and one such letter, beginning and ending with no mark.
constexpr size_t kRunDigits = 4;
std::vector<std::pair<size_t, size_t>> digitRuns(const Word& w) {
  std::vector<std::pair<size_t, size_t>> runs;
  const std::vector<Glyph>& g = w.glyphs;
  auto isMark = [](const Glyph& x) { return x.text == "." || x.text == "-"; };
  for (size_t k = 0; k < g.size();) {
    if (!isDigit(g[k]) && !looksLikeDigit(g[k])) {
      ++k;
      continue;
    }
    size_t end = k, digits = 0, letters = 0;
    while (end < g.size() && (isDigit(g[end]) || looksLikeDigit(g[end]) ||
                              (isMark(g[end]) && end + 1 < g.size() && !isMark(g[end + 1])))) {
      digits += isDigit(g[end]) ? 1 : 0;
      letters += looksLikeDigit(g[end]) ? 1 : 0;
      ++end;
    }
    while (end > k && isMark(g[end - 1])) --end;
    if (digits >= kRunDigits && letters > 0) runs.emplace_back(k, end);
    k = std::max(end, k + 1);
  }
  return runs;
}

// Holds an engine to reading the characters of a list alone while it lives.
class Whitelist {
 public:
  Whitelist(tesseract::TessBaseAPI& engine, const std::string& characters) : engine_(engine) {
    engine_.SetVariable("tessedit_char_whitelist", characters.c_str());
  }
  ~Whitelist() { engine_.SetVariable("tessedit_char_whitelist", ""); }
  Whitelist(const Whitelist&) = delete;
  Whitelist& operator=(const Whitelist&) = delete;

 private:
  tesseract::TessBaseAPI& engine_;
};

// Twice the middle column of a glyph.
int centreOf(const Glyph& g) { return g.place.left + g.place.right; }

// Reads as hyphens the dashes between digits no longer than a hyphen
// (kHyphenNum / kHyphenDen), a dash read as several glyphs as the first of
// them: a word loses only glyphs that follow a digit and a dash, so only a
// word of dashes alone goes.
void hyphensBetweenDigits(std::vector<Word>& words) {
  std::vector<Glyph*> glyphs;
  for (Word& w : words) {
    for (Glyph& g : w.glyphs) glyphs.push_back(&g);
  }
  auto width = [](const Glyph& g) { return g.place.right - g.place.left; };
  auto isDash = [](const Glyph& g) {
    return g.text == "\u2014" || g.text == "\u2013" || g.text == "-" || g.text == "\u3161";
  };
  for (size_t k = 1; k + 1 < glyphs.size(); ++k) {
    Glyph& g = *glyphs[k];
    if (!isDash(g) || !isDigit(*glyphs[k - 1])) continue;
    // A dash read as several glyphs ("-ㅡ", "-ㅡ-") is one.
    size_t end = k + 1;
    while (end < glyphs.size() && isDash(*glyphs[end])) ++end;
    if (end == glyphs.size() || !isDigit(*glyphs[end]) || (g.text == "-" && end == k + 1)) continue;
    const int length = glyphs[end - 1]->place.right - g.place.left;
    if (kHyphenDen * length > kHyphenNum * std::max(width(*glyphs[k - 1]), width(*glyphs[end]))) {
      continue;
    }
    g.text.assign(1, '-');
    g.place.right = g.place.left + length;
    for (size_t j = k + 1; j < end; ++j) glyphs[j]->text.clear();
  }
  for (Word& w : words) {
    std::erase_if(w.glyphs, [](const Glyph& g) { return g.text.empty(); });
  }
  std::erase_if(words, [](const Word& w) { return w.glyphs.empty(); });
}

// What words [from, to) hold, as read by the model of script: letters of
// that script, and other letters, digits and symbols (punctuation left
// out); and whether Latin letters are among them.
struct Holding {
  size_t own = 0;
  size_t others = 0;
  bool latin = false;
};
Holding holdingOf(std::span<const Word> words, size_t from, size_t to, UScriptCode script) {
  Holding h;
  for (size_t i = from; i < to; ++i) {
    for (const Glyph& g : words[i].glyphs) {
      if (g.punctuation) continue;
      (g.script == script ? h.own : h.others) += 1;
      h.latin = h.latin || g.script == USCRIPT_LATIN;
    }
  }
  return h;
}

// The number of pieces of ink whose middles lie within the columns of box.
size_t piecesUnder(const std::vector<PixelBox>& pieces, int left, int right) {
  return static_cast<size_t>(std::count_if(pieces.begin(), pieces.end(), [&](const PixelBox& p) {
    const int middle = (p.left + p.right) / 2;
    return middle >= left && middle < right;
  }));
}

// Whether the model of script read w in doubt, given the pieces of ink
// (letters and parts of letters, not marks) of the line: its confidence is
// low; or a Latin model read it with twice as many pieces as letters, or one
// letter over three pieces or more (a Latin letter is one piece, a Hangul
// syllable two to four, and such a model reads a syllable as a letter or
// two); or a model of another script than Latin read it without its
// script's letters, with Latin ones among them, or (Hangul) with a letter
// standing alone, as such models read Latin words.
bool inDoubt(const Word& w, UScriptCode script, const std::vector<PixelBox>& pieces) {
  if (w.confidence < kDoubtfulBelow) return true;
  if (script == USCRIPT_LATIN) {
    if (piecesUnder(pieces, w.box.left, w.box.right) >= 2 * w.glyphs.size()) return true;
    return std::any_of(w.glyphs.begin(), w.glyphs.end(), [&](const Glyph& g) {
      return piecesUnder(pieces, g.place.left, g.place.right) >= kPiecesOfSyllable;
    });
  }
  const Holding h = holdingOf({&w, 1}, 0, 1, script);
  return h.own == 0 || h.latin ||
         std::any_of(w.glyphs.begin(), w.glyphs.end(), [](const Glyph& g) { return g.loneJamo; });
}

// The share of words in doubt (inDoubt), read by the language of script;
// all of them where there are none.
double shareInDoubt(const std::vector<Word>& words, UScriptCode script,
                    const std::vector<PixelBox>& pieces) {
  const auto doubtful = std::count_if(words.begin(), words.end(),
                                      [&](const Word& w) { return inDoubt(w, script, pieces); });
  return words.empty() ? 1 : static_cast<double>(doubtful) / static_cast<double>(words.size());
}

// The confidence of words [from, to), each word's (by default the
// engine's) weighing as many glyphs as it holds (a glyph's own confidence
// is high even where the word is wrong); 0 to 100.
template <typename WordConfidence>
double confidenceOf(const std::vector<Word>& words, size_t from, size_t to,
                    WordConfidence confidenceOfWord) {
  double sum = 0;
  size_t glyphs = 0;
  for (size_t i = from; i < to; ++i) {
    sum += confidenceOfWord(words[i]) * static_cast<double>(words[i].glyphs.size());
    glyphs += words[i].glyphs.size();
  }
  return glyphs == 0 ? 0 : sum / static_cast<double>(glyphs);
}
double confidenceOf(const std::vector<Word>& words, size_t from, size_t to) {
  return confidenceOf(words, from, to, [](const Word& w) { return double{w.confidence}; });
}

// The Latin letters of w. A token holds kTokenLetters of them or more: the
// Latin model reads a Hangul syllable after digits as a digit or two, or a
// letter and a digit ("2024년" as "202441", "400원" as "400F1"), sure of
// each.
constexpr size_t kTokenLetters = 3;
// Pieces of ink under a token for each glyph read over them, at most: an
// equals sign is two pieces, an i with its dot may be (measured on keys and
// settings: 30 glyphs over 31 pieces, 43 over 45; the Latin model's reading
// of a resident number in an 11-pixel serif face, 9 over 14).
constexpr size_t kTokenPiecesNum = 9, kTokenPiecesDen = 8;
size_t latinLetters(const Word& w) {
  return static_cast<size_t>(std::count_if(w.glyphs.begin(), w.glyphs.end(), [](const Glyph& g) {
    return g.script == USCRIPT_LATIN && !g.punctuation;
  }));
}

// How much the reading [from, to) of words by the model of script is
// worth, against another reading of the same ink that holds Latin letters
// or not: its confidence (of a token the Latin model is sure of glyph by
// glyph, its glyphs'); a model of another script than Latin is trusted
// more where it reads its own script (mostly its letters, no Latin ones,
// none standing alone), and less where it reads little of it, or a letter
// standing alone, while the rival reads Latin letters (it reads Latin
// words as digits and symbols, with a few of its letters among them); and
// a little less where it reads digits and symbols alone.
double worthOf(const std::vector<Word>& words, size_t from, size_t to, UScriptCode script,
               bool rivalLatin, const std::vector<PixelBox>& pieces) {
  if (script == USCRIPT_LATIN) {
    // A token (a key, an address, a setting) whose every glyph the Latin
    // model is sure of, about one glyph for each piece of ink under it, is
    // worth its glyphs' confidence: the engine gives a word that mixes
    // cases, digits and marks a confidence of its own far below its
    // glyphs', down to 0. (Small digits that it reads as fewer letters,
    // "TLIOIR-22", it may be as sure of.)
    return confidenceOf(words, from, to, [&](const Word& w) {
      const bool sureToken = mayHoldValue(textOf(w)) && latinLetters(w) >= kTokenLetters &&
                             kTokenPiecesDen * piecesUnder(pieces, w.box.left, w.box.right) <=
                                 kTokenPiecesNum * w.glyphs.size() &&
                             std::all_of(w.glyphs.begin(), w.glyphs.end(), [](const Glyph& g) {
                               return g.confidence >= kDoubtfulBelow;
                             });
      if (!sureToken) return double{w.confidence};
      double sum = 0;
      for (const Glyph& g : w.glyphs) sum += g.confidence;
      return sum / static_cast<double>(w.glyphs.size());
    });
  }
  double worth = confidenceOf(words, from, to);
  const Holding h = holdingOf(words, from, to, script);
  bool lone = false;
  for (size_t i = from; i < to; ++i) {
    for (const Glyph& g : words[i].glyphs) lone = lone || g.loneJamo;
  }
  if (h.own > 0 && h.own >= h.others && !h.latin && !lone) worth += kOwnScript;
  if ((h.own < h.others || lone) && rivalLatin) worth -= kOwnScript;
  // Digits and symbols alone are read better by the Latin model.
  if (h.own == 0 && !h.latin) worth -= kDigitsAlone;
  return worth;
}

// The part of picture between its columns [from, to), all its rows, with
// margin white columns on either side.
PixPtr columnsOf(Pix* picture, int from, int to, int margin) {
  from = std::max(0, from);
  to = std::min(static_cast<int>(pixGetWidth(picture)), to);
  if (to <= from) return nullptr;
  const BoxPtr box(boxCreate(from, 0, to - from, pixGetHeight(picture)));
  const PixPtr part(pixClipRectangle(picture, box.get(), nullptr));
  if (!part) return nullptr;
  return PixPtr(pixAddBorderGeneral(part.get(), margin, margin, 0, 0, 255));
}

// The grey levels that count as ink in a line's picture (whose ground is
// white and ink black): for finding unread letters, darker than halfway;
// for measuring blanks, anything darker than a quarter of the way from the
// ground (blurred and anti-aliased strokes are light grey).
constexpr l_uint32 kInk = 128;
constexpr l_uint32 kAnyInk = 192;

// The stretches [from, to) of columns of picture (8 bits a pixel, placed
// at) that hold ink (pixels darker than ink) no word of words covers: runs of inked columns, gaps
// of less than a quarter of the line's height h (in the picture's pixels) included, with ink in at
// least 3/4 of h of their columns, or in a third of h when they stand a fifth of h or more from
// every word (the engine's word boxes are approximate, and may leave the edge of a letter out; a
// word it left out stands apart).
std::vector<std::pair<int, int>> unreadInk(Pix* picture, const Placement& at,
                                           const std::vector<Word>& words, l_uint32 ink, int h) {
  const int width = pixGetWidth(picture), rows = pixGetHeight(picture);
  std::vector<bool> inked(static_cast<size_t>(width), false);
  const l_uint32* data = pixGetData(picture);
  const int wpl = pixGetWpl(picture);
  for (int y = 0; y < rows; ++y) {
    const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
    for (int x = 0; x < width; ++x) {
      if (GET_DATA_BYTE(line, x) < ink) inked[static_cast<size_t>(x)] = true;
    }
  }
  std::vector<bool> read(static_cast<size_t>(width), false);
  for (const Word& w : words) {
    const int to = std::min(width, at.pictureX(w.box.right));
    for (int x = std::max(0, at.pictureX(w.box.left)); x < to; ++x) {
      read[static_cast<size_t>(x)] = true;
      inked[static_cast<size_t>(x)] = false;
    }
  }
  // Whether columns [from, to) stand at least apart columns from every word.
  const int apart = std::max(1, h / 5);
  auto standsApart = [&](int from, int to) {
    for (int x = std::max(0, from - apart); x < std::min(width, to + apart); ++x) {
      if (read[static_cast<size_t>(x)]) return false;
    }
    return true;
  };
  std::vector<std::pair<int, int>> stretches;
  const int gap = std::max(1, h / 4);
  int start = -1, last = -1, count = 0;
  auto close = [&] {
    if (start >= 0 && (4 * count >= 3 * h || (3 * count >= h && standsApart(start, last + 1)))) {
      stretches.emplace_back(start, last + 1);
    }
    start = -1, count = 0;
  };
  for (int x = 0; x < width; ++x) {
    if (!inked[static_cast<size_t>(x)]) continue;
    if (start >= 0 && x - last > gap) close();
    if (start < 0) start = x;
    last = x;
    ++count;
  }
  close();
  return stretches;
}

// The number of columns of picture (placed at) between page columns
// [left, right) that hold a pixel darker than ink, in the page's pixels.
int inkedColumns(Pix* picture, const Placement& at, l_uint32 ink, int left, int right) {
  const int width = pixGetWidth(picture), rows = pixGetHeight(picture);
  const l_uint32* data = pixGetData(picture);
  const int wpl = pixGetWpl(picture);
  int inked = 0;
  for (int x = std::max(0, at.pictureX(left)); x < std::min(width, at.pictureX(right)); ++x) {
    for (int y = 0; y < rows; ++y) {
      if (GET_DATA_BYTE(data + static_cast<ptrdiff_t>(y) * wpl, x) < ink) {
        ++inked;
        break;
      }
    }
  }
  return inked / at.scale;
}

// The widest run of columns of picture (placed at) between page columns
// [left, right) that holds no pixel darker than ink, in the page's pixels.
int widestBlank(Pix* picture, const Placement& at, l_uint32 ink, int left, int right) {
  const int width = pixGetWidth(picture), rows = pixGetHeight(picture);
  const l_uint32* data = pixGetData(picture);
  const int wpl = pixGetWpl(picture);
  int widest = 0, run = 0;
  for (int x = std::max(0, at.pictureX(left)); x < std::min(width, at.pictureX(right)); ++x) {
    bool inked = false;
    for (int y = 0; y < rows && !inked; ++y) {
      inked = GET_DATA_BYTE(data + static_cast<ptrdiff_t>(y) * wpl, x) < ink;
    }
    run = inked ? 0 : run + 1;
    widest = std::max(widest, run);
  }
  return widest / at.scale;
}

// Two readings of the same columns, a and b, each left to right, as runs of
// words that stand over the same ink: [aFrom, aTo) of a and [bFrom, bTo)
// of b. A word belongs to the run whose columns it overlaps by more than a
// quarter of the narrower of the two (the engine's boxes are approximate
// at their edges).
struct Pairing {
  size_t aFrom, aTo, bFrom, bTo;
};
std::vector<Pairing> paired(const std::vector<Word>& a, const std::vector<Word>& b) {
  std::vector<Pairing> runs;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    Pairing run{i, i, j, j};
    int left = 0, right = 0;
    if (j == b.size() || (i < a.size() && a[i].box.left <= b[j].box.left)) {
      left = a[i].box.left, right = a[i++].box.right;
    } else {
      left = b[j].box.left, right = b[j++].box.right;
    }
    auto joins = [&](const Word& w) {
      return 4 * (right - w.box.left) > std::min(w.box.width(), right - left);
    };
    for (bool grew = true; grew;) {
      grew = false;
      if (i < a.size() && joins(a[i])) right = std::max(right, a[i++].box.right), grew = true;
      if (j < b.size() && joins(b[j])) right = std::max(right, b[j++].box.right), grew = true;
    }
    run.aTo = i;
    run.bTo = j;
    runs.push_back(run);
  }
  return runs;
}

// Over each stretch of ink, the reading of a or b worth more, given the
// pieces of the line's ink.
std::vector<Word> better(std::vector<Word> a, std::vector<Word> b,
                         const std::vector<LanguageEngine>& languages,
                         const std::vector<PixelBox>& pieces) {
  std::vector<Word> chosen;
  auto scriptOf = [&](const std::vector<Word>& words, size_t i) {
    return languages[words[i].language].script;
  };
  for (const Pairing& p : paired(a, b)) {
    bool takeB = p.bTo > p.bFrom;
    if (takeB && p.aTo > p.aFrom) {
      const bool aLatin = holdingOf(a, p.aFrom, p.aTo, USCRIPT_LATIN).own > 0;
      const bool bLatin = holdingOf(b, p.bFrom, p.bTo, USCRIPT_LATIN).own > 0;
      takeB = worthOf(b, p.bFrom, p.bTo, scriptOf(b, p.bFrom), aLatin, pieces) >
              worthOf(a, p.aFrom, p.aTo, scriptOf(a, p.aFrom), bLatin, pieces);
    }
    std::vector<Word>& from = takeB ? b : a;
    for (size_t i = takeB ? p.bFrom : p.aFrom; i < (takeB ? p.bTo : p.aTo); ++i) {
      chosen.push_back(std::move(from[i]));
    }
  }
  return chosen;
}

// Whether the blank between words i - 1 and i splits one value: the first
// may hold one, the two joined without the blank make one that the
// sensitive-data rules report whole, and the second is none alone (a link
// after "at" is one without the word before it; a bare "Le." and "com"
// after an address misread, no value split).
bool joinsValue(const std::vector<Word>& words, size_t i) {
  const std::string first = textOf(words[i - 1]);
  if (!mayHoldValue(first)) return false;
  const std::string second = textOf(words[i]);
  return reportedWhole("", first + second, "") && !reportedWhole("", second, "");
}

// The blanks the print shows before the glyphs of words, in a picture of
// their line (placed at) whose ink is height pixels high (blanks.h):
// between two words, the widest run of ink-free columns where the
// engine's boxes of them meet, within half a line height of it (the boxes
// are approximate), none measured where they overlap (one may lie across
// the other); within a word, between its characters' boxes, within a
// quarter of a line height of them. With keepValuesWhole, two words that
// make one value without the blank between them are told so
// (SpacedGlyph::joinsValue).
std::vector<bool> blanksBetween(const std::vector<Word>& words, Pix* picture, const Placement& at,
                                int height, bool keepValuesWhole) {
  std::vector<SpacedGlyph> spaced;
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t k = 0; k < words[i].glyphs.size(); ++k) {
      const Glyph& g = words[i].glyphs[k];
      SpacedGlyph s;
      s.left = g.place.left, s.right = g.place.right;
      s.digit = isDigit(g);
      s.joining = joins(g);
      s.oddWidth = g.text.size() == 1 &&
                   std::string_view("iljtfI.,:;!'|mwMW").find(g.text[0]) != std::string_view::npos;
      s.wide = g.loneJamo || g.script == USCRIPT_HANGUL || g.script == USCRIPT_HAN;
      s.wordStart = k == 0;
      s.engineBlank = k == 0 && words[i].blankBefore;
      if (k == 0 && i > 0) {
        s.joinsValue = keepValuesWhole && joinsValue(words, i);
        const int reach = height / 2;
        const int a = words[i - 1].box.right, b = words[i].box.left;
        if (a <= b) s.gap = widestBlank(picture, at, kAnyInk, a - reach, b + reach);
      } else if (k > 0) {
        const int reach = height / 4;
        s.gap = widestBlank(picture, at, kAnyInk, words[i].glyphs[k - 1].place.right - reach,
                            g.place.left + reach);
      }
      spaced.push_back(s);
    }
  }
  return blanksOf(spaced, height);
}

}  // namespace

std::optional<ReadLine> LineReader::read(const LinePicture& picture, const PixelBox& ink,
                                         const std::vector<PixelBox>& pieces) {
  if (languages_.empty()) return std::nullopt;
  // The line as the languages read it: at its own size, or enlarged.
  struct View {
    Pix* pix;
    Placement at;
  };
  PixPtr enlarged;
  View view{picture.pix, {0, 0, 1, picture.dx, picture.dy}};
  const size_t first = std::min(first_, languages_.size() - 1);
  const bool latin = languages_[first].script == USCRIPT_LATIN;
  const int small =
      latin ? kSmallLatinPrint : (ink.width() <= ink.height() ? kSmallGlyph : kSmallPrint);
  if (ink.height() < small) {
    const int factor = std::clamp((kEnlargedHeight + ink.height() - 1) / std::max(1, ink.height()),
                                  2, kMostEnlarged);
    enlarged.reset(pixScaleGrayLI(picture.pix, factor, factor));
    if (enlarged) view = {enlarged.get(), {0, 0, factor, picture.dx, picture.dy}};
  }
  // The words that a language reads in the columns [left, right) of the
  // page, all of the line's rows, in a view of the line.
  auto readColumns = [&](const View& in, size_t language, int left, int right) {
    const int from = std::max(0, in.at.pictureX(left));
    const int margin = pixGetHeight(in.pix) / 4 + 1;
    const PixPtr part = columnsOf(in.pix, from, in.at.pictureX(right), margin);
    return part ? wordsOf(languages_[language], language, part.get(), in.at.shifted(from, margin))
                : std::vector<Word>{};
  };

  // The same, read with the digits and the given marks alone.
  auto readDigits = [&](const View& in, size_t language, const std::string& marks, int left,
                        int right) {
    const Whitelist digits(*languages_[language].engine, "0123456789" + marks);
    return readColumns(in, language, left, right);
  };

  std::vector<Word> words = wordsOf(languages_[first], first, view.pix, view.at);
  // A line that a model of another script than Latin reads first and
  // mostly in doubt (a line of code after Korean ones) is read whole by the
  // other languages too, over its ink and half its height beside it as a
  // run of words in doubt is; a reading with little of it in doubt, the
  // least, replaces the first, and its words in doubt are read again. Such
  // a model reads a few Latin words of such a line as its own letters with
  // confidence ("-H" as "가"), and they were not read again. (A Latin
  // model's reading in doubt is read again word by word as it stands: its
  // doubt test counts the pieces of ink under its letters.)
  size_t base = first;
  if (double least = shareInDoubt(words, languages_[first].script, pieces);
      !latin && least > kMostlyInDoubt) {
    for (size_t k = 0; k < languages_.size(); ++k) {
      if (k == first) continue;
      std::vector<Word> again =
          readColumns(view, k, ink.left - ink.height() / 2, ink.right + ink.height() / 2);
      const double share = shareInDoubt(again, languages_[k].script, pieces);
      if (share < kFewInDoubt && share < least) {
        words = std::move(again);
        base = k;
        least = share;
      }
    }
  }

  // Ink that no word covers was not read at all: it is read on its own by
  // each language, and the reading worth most goes in.
  for (const auto& [from, to] :
       unreadInk(view.pix, view.at, words, kInk, ink.height() * view.at.scale)) {
    const int left = view.at.pageX(from), right = view.at.pageX(to);
    std::vector<Word> best;
    double bestWorth = 0;
    for (size_t k = 0; k < languages_.size(); ++k) {
      std::vector<Word> again = readColumns(view, k, left, right);
      const double worth = worthOf(again, 0, again.size(), languages_[k].script, false, pieces);
      if (!again.empty() && (best.empty() || worth > bestWorth)) {
        best = std::move(again);
        bestWorth = worth;
      }
    }
    for (Word& w : best) {
      if (repeatsNeighbour(w, words)) continue;
      w.blankBefore = true;
      const auto at = std::find_if(words.begin(), words.end(),
                                   [&](const Word& o) { return o.box.left > w.box.left; });
      if (at != words.end()) at->blankBefore = true;
      words.insert(at, std::move(w));
    }
  }
  if (!words.empty()) words.front().blankBefore = false;

  if (languages_.size() > 1) {
    // Each run of words in doubt, with the words joined to them without a
    // blank (parts of the same printed word), is read again by the other
    // languages over its columns, up to halfway to the words on either
    // side; over each stretch of its ink the reading worth most is kept.
    std::vector<bool> doubtful(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
      doubtful[i] = inDoubt(words[i], languages_[words[i].language].script, pieces);
    }
    for (size_t i = words.size(); i-- > 1;) {
      if (doubtful[i] && !words[i].blankBefore) doubtful[i - 1] = true;
    }
    std::vector<Word> chosen;
    for (size_t i = 0; i < words.size();) {
      if (!doubtful[i]) {
        chosen.push_back(std::move(words[i++]));
        continue;
      }
      size_t end = i + 1;
      while (end < words.size() && (doubtful[end] || !words[end].blankBefore)) ++end;
      const int left = chosen.empty() ? words[i].box.left - ink.height() / 2
                                      : (chosen.back().box.right + words[i].box.left) / 2;
      const int right = end == words.size() ? words[end - 1].box.right + ink.height() / 2
                                            : (words[end - 1].box.right + words[end].box.left) / 2;
      const bool blankBefore = words[i].blankBefore;
      std::vector<Word> best(std::make_move_iterator(words.begin() + static_cast<ptrdiff_t>(i)),
                             std::make_move_iterator(words.begin() + static_cast<ptrdiff_t>(end)));
      for (size_t k = 0; k < languages_.size(); ++k) {
        if (k != base)
          best = better(std::move(best), readColumns(view, k, left, right), languages_, pieces);
      }
      if (!best.empty()) best.front().blankBefore = blankBefore;
      for (Word& w : best) chosen.push_back(std::move(w));
      i = end;
    }
    words = std::move(chosen);
    // The next line is read first by the language that read most of this one.
    std::vector<size_t> share(languages_.size(), 0);
    for (const Word& w : words) share[w.language] += w.glyphs.size();
    first_ = static_cast<size_t>(std::max_element(share.begin(), share.end()) - share.begin());
  }
  // A word over no ink (read into a blank between words) is no word.
  std::erase_if(words, [&](const Word& w) {
    return kInkedNum * inkedColumns(view.pix, view.at, kAnyInk, w.box.left, w.box.right) <
           kInkedDen * w.box.width();
  });
  // Words that may hold a value are read again in other views of the line
  // by the language that read them: enlarged one step more (twice where the
  // line was read at its own size), and at its own size where it was read
  // enlarged. A view's reading counts where it reads the same ink: its
  // glyphs (those whose middles lie over the word, within kValueSlack of the
  // line's height) reach from the word's first glyph to its last. Where the
  // sensitive-data rules do not report the word whole, a reading near it
  // (nearReading) that they report whole (reportedWhole) is kept:
  // enlargement and its lack blur different shapes (a dotted zero becomes
  // an eight, a 7 a slash, a period a comma), and a misread value mostly
  // fails the rules' checks. Otherwise the reading one step larger is kept
  // where it puts in a joining mark between two glyphs, or where the engine
  // trusts it more (trustedReading), it holds as many glyphs and it is
  // reported whole where the word is. (Enlarged more, a period or the last
  // letter of small print may be lost, or a mark read into a number,
  // confidently.)
  hyphensBetweenDigits(words);
  {
    const int slack = std::max(1, ink.height() / kValueSlack);
    const std::vector<int> scales =
        view.at.scale > 1 ? std::vector<int>{view.at.scale + 1, 1} : std::vector<int>{2};
    std::vector<PixPtr> scaled(scales.size());  // Made for the first word that may hold a value.
    // Whether the print shows a blank before each word: the rest of a
    // word's line as it will be printed.
    std::vector<bool> blankBefore(words.size(), false);
    if (std::any_of(words.begin(), words.end(),
                    [](const Word& w) { return mayHoldValue(textOf(w)); })) {
      const std::vector<bool> blanks = blanksBetween(words, view.pix, view.at, ink.height(), false);
      for (size_t k = 0, next = 0; k < words.size(); next += words[k++].glyphs.size()) {
        blankBefore[k] = blanks[next];
      }
    }
    // The rest of word i's line, before it and after it, as it will be printed.
    auto around = [&](size_t i) {
      std::pair<std::string, std::string> rest;
      for (size_t k = 0; k < words.size(); ++k) {
        if (k == i) continue;
        std::string& side = k < i ? rest.first : rest.second;
        if (blankBefore[k]) side += ' ';
        side += textOf(words[k]);
      }
      if (blankBefore[i]) rest.first += ' ';
      return rest;
    };
    for (size_t i = 0; i < words.size(); ++i) {
      Word& w = words[i];
      const std::string text = textOf(w);
      if (!mayHoldValue(text)) continue;
      // (Named, not bound: a lambda below reads them.)
      const auto rest = around(i);
      const std::string &before = rest.first, &after = rest.second;
      const bool whole = reportedWhole(before, text, after);
      const int left =
          i == 0 ? w.box.left - ink.height() / 2 : (words[i - 1].box.right + w.box.left) / 2;
      const int right = i + 1 == words.size() ? w.box.right + ink.height() / 2
                                              : (w.box.right + words[i + 1].box.left) / 2;
      // The word as view v of the line reads it, with the mean confidence
      // of its glyphs' words, and whether the rules report it whole.
      struct Reading {
        Word word;
        double confidence = 0;
        bool whole = false;
      };
      auto readingAt = [&](size_t v) {
        Reading r;
        Pix* pix = picture.pix;
        if (scales[v] > 1) {
          if (!scaled[v]) scaled[v].reset(pixScaleGrayLI(picture.pix, scales[v], scales[v]));
          pix = scaled[v].get();
        }
        if (pix == nullptr) return r;
        const View other{pix, {0, 0, scales[v], picture.dx, picture.dy}};
        double sum = 0;
        for (const Word& o : readColumns(other, w.language, left, right)) {
          for (const Glyph& g : o.glyphs) {
            if (centreOf(g) < 2 * (w.box.left - slack) || centreOf(g) > 2 * (w.box.right + slack)) {
              continue;
            }
            // Within the line's ink: enlargement blurs the ink's edges.
            r.word.glyphs.push_back(g);
            RecognizedText::Glyph& place = r.word.glyphs.back().place;
            place.top = std::clamp(place.top, ink.top, ink.bottom);
            place.bottom = std::clamp(place.bottom, ink.top, ink.bottom);
            sum += o.confidence;
          }
        }
        if (r.word.glyphs.empty()) return r;
        r.confidence = sum / static_cast<double>(r.word.glyphs.size());
        std::vector<Word> one{r.word};
        hyphensBetweenDigits(one);
        r.word.glyphs = std::move(one.front().glyphs);
        r.whole = reportedWhole(before, textOf(r.word), after);
        return r;
      };
      auto spansWord = [&](const Reading& r) {
        return !r.word.glyphs.empty() &&
               r.word.glyphs.front().place.left <= w.glyphs.front().place.left + slack &&
               r.word.glyphs.back().place.right >= w.glyphs.back().place.right - slack;
      };
      auto take = [&](Reading& r) {
        w.confidence = static_cast<float>(r.confidence);
        w.glyphs = std::move(r.word.glyphs);
        w.box = {w.glyphs.front().place.left, w.box.top, w.glyphs.back().place.right, w.box.bottom};
      };
      std::vector<Reading> readings;
      for (size_t v = 0; v < scales.size(); ++v) {
        // A word the rules report whole is read again one step larger only.
        if (v > 0 && whole) break;
        readings.push_back(readingAt(v));
      }
      const std::vector<std::string> texts = glyphTexts(w);
      const auto kept = std::find_if(readings.begin(), readings.end(), [&](const Reading& r) {
        return !whole && r.whole && spansWord(r) && nearReading(texts, glyphTexts(r.word));
      });
      if (kept != readings.end()) {
        take(*kept);
        continue;
      }
      if (readings.empty()) continue;
      Reading& larger = readings.front();
      const size_t n = larger.word.glyphs.size();
      // A joining mark put in between two of the word's glyphs (its middle
      // between theirs) is taken whatever the confidences.
      if (const std::optional<size_t> k = markPutIn(texts, glyphTexts(larger.word));
          k && *k > 0 && *k < w.glyphs.size() &&
          centreOf(w.glyphs[*k - 1]) < centreOf(larger.word.glyphs[*k]) &&
          centreOf(larger.word.glyphs[*k]) < centreOf(w.glyphs[*k])) {
        w.glyphs.insert(w.glyphs.begin() + static_cast<ptrdiff_t>(*k), larger.word.glyphs[*k]);
        continue;
      }
      if (n != w.glyphs.size() || !spansWord(larger) || (whole && !larger.whole)) continue;
      const double confidences[] = {w.confidence, larger.confidence};
      if (trustedReading(confidences) == 1) take(larger);
    }
    // A run of digits with a letter among them that the engine reads for a
    // digit in some faces ("O10-2420-9005", "admin@l0.24.86.145") is read
    // again with digits and its marks alone; the reading is kept where the
    // rules then report the run whole and did not before.
    for (size_t i = 0; i < words.size(); ++i) {
      Word& w = words[i];
      if (!mayHoldValue(textOf(w))) continue;
      const auto rest = around(i);
      for (const auto& [from, to] : digitRuns(w)) {
        std::string head = rest.first, run, tail;
        for (size_t k = 0; k < w.glyphs.size(); ++k) {
          (k < from ? head : k < to ? run : tail) += w.glyphs[k].text;
        }
        tail += rest.second;
        if (reportedWhole(head, run, tail)) continue;
        std::string marks;
        for (size_t k = from; k < to; ++k) {
          if (!isDigit(w.glyphs[k]) && !looksLikeDigit(w.glyphs[k]) &&
              marks.find(w.glyphs[k].text) == std::string::npos) {
            marks += w.glyphs[k].text;
          }
        }
        // The run's columns, up to halfway to the glyphs beside it.
        const int left = from > 0 ? (w.glyphs[from - 1].place.right + w.glyphs[from].place.left) / 2
                                  : w.glyphs[from].place.left - slack;
        const int right = to < w.glyphs.size()
                              ? (w.glyphs[to - 1].place.right + w.glyphs[to].place.left) / 2
                              : w.glyphs[to - 1].place.right + slack;
        std::vector<Glyph> again;
        for (const Word& o : readDigits(view, w.language, marks, left, right)) {
          for (const Glyph& g : o.glyphs) {
            if (centreOf(g) >= centreOf(w.glyphs[from]) - 2 * slack &&
                centreOf(g) <= centreOf(w.glyphs[to - 1]) + 2 * slack) {
              again.push_back(g);
            }
          }
        }
        // Only the letters may change, each into a digit.
        if (again.size() != to - from) continue;
        std::string digits;
        bool same = true;
        for (size_t k = from; k < to && same; ++k) {
          const Glyph& was = w.glyphs[k];
          const Glyph& now = again[k - from];
          same = looksLikeDigit(was) ? isDigit(now) : now.text == was.text;
          digits += now.text;
        }
        if (!same || !reportedWhole(head, digits, tail)) continue;
        for (size_t k = from; k < to; ++k) {
          Glyph& g = w.glyphs[k];
          if (!looksLikeDigit(g)) continue;
          g.text = again[k - from].text;
          g.script = USCRIPT_COMMON;
          g.punctuation = false;
          g.confidence = again[k - from].confidence;
        }
      }
    }
  }
  // A lone glyph read with next to no confidence is a speck or a stroke
  // that the engine made a letter of.
  if (words.empty() || (words.size() == 1 && words.front().glyphs.size() == 1 &&
                        words.front().confidence < kLoneGlyphNoise)) {
    return std::nullopt;
  }

  const std::vector<bool> blanks = blanksBetween(words, view.pix, view.at, ink.height(), true);

  ReadLine line;
  size_t length = 0, next = 0;
  for (const Word& w : words) {
    for (const Glyph& g : w.glyphs) {
      if (blanks[next++]) {
        line.text += ' ';
        ++length;
      }
      RecognizedText::Glyph place = g.place;
      place.start = length;
      length += utf8::utf16Length(g.text);
      place.end = length;
      line.glyphs.push_back(place);
      line.certainties.push_back(g.confidence);
      line.text += g.text;
    }
    line.box = line.box.unitedWith(w.box);
  }
  line.confidence =
      static_cast<float>(std::clamp(confidenceOf(words, 0, words.size()) / 100.0, 0.0, 1.0));
  return line;
}

}  // namespace tarnwick::vision
