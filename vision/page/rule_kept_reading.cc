#include "vision/page/rule_kept_reading.h"

#include <cstddef>
#include <string>
#include <vector>

#include "common/utf8.h"

namespace tarnwick::vision {

namespace {

bool isSyllable(char32_t c) { return c >= 0xAC00 && c <= 0xD7A3; }

// Whether syllable kept differs from apart in its final consonant alone,
// and has one: what a foot drawn on the rule changes. (The rule kept under
// a syllable may also read as a stroke of it, a ㅡ under 기 making 그, or
// hide a final consonant's foot the other way: those change more, or take
// the final away.)
bool footOnly(char32_t apart, char32_t kept) {
  // A syllable is 0xAC00 + (initial * 21 + vowel) * 28 + final.
  constexpr char32_t kFinals = 28;
  const char32_t a = apart - 0xAC00, k = kept - 0xAC00;
  return a / kFinals == k / kFinals && k % kFinals != 0 && k % kFinals != a % kFinals;
}

// A glyph of a reading with its single code point (0 when it has several)
// and that code point's byte offset in the reading's text.
struct Spelled {
  char32_t codePoint = 0;
  size_t byte = 0;
};

// The glyphs of line, spelled out.
std::vector<Spelled> spelledOf(const ReadLine& line) {
  // The byte offset and code point at each UTF-16 offset of the text.
  std::vector<Spelled> at;
  for (size_t i = 0; i < line.text.size();) {
    const utf8::Decoded d = utf8::decode(line.text, i);
    const Spelled s{d.valid ? d.codePoint : 0, i};
    at.push_back(s);
    if (d.valid && d.codePoint >= 0x10000) at.push_back({0, i});
    i += static_cast<size_t>(d.length);
  }
  std::vector<Spelled> glyphs;
  for (const RecognizedText::Glyph& g : line.glyphs) {
    glyphs.push_back(g.end == g.start + 1 && g.start < at.size() ? at[g.start] : Spelled{});
  }
  return glyphs;
}

int middleOf(const RecognizedText::Glyph& g) { return (g.left + g.right) / 2; }

// The engine's confidence in glyph i of line; 0 when not known.
float certaintyOf(const ReadLine& line, size_t i) {
  return i < line.certainties.size() ? line.certainties[i] : 0;
}

}  // namespace

ReadLine withStrokesOnRule(ReadLine apart, const ReadLine& kept) {
  const std::vector<Spelled> ours = spelledOf(apart);
  const std::vector<Spelled> theirs = spelledOf(kept);
  const size_t n = apart.glyphs.size();
  for (size_t from = 0; from < n;) {
    if (!isSyllable(ours[from].codePoint)) {
      ++from;
      continue;
    }
    size_t to = from + 1;
    while (to < n && isSyllable(ours[to].codePoint) &&
           apart.glyphs[to].start == apart.glyphs[to - 1].end) {
      ++to;
    }
    // kept's glyphs whose middles lie over the run, each over its own
    // syllable of it.
    std::vector<size_t> over;
    bool matches = true;
    for (size_t k = 0; k < kept.glyphs.size() && matches; ++k) {
      const int middle = middleOf(kept.glyphs[k]);
      if (middle < apart.glyphs[from].left || middle >= apart.glyphs[to - 1].right) continue;
      const size_t i = from + over.size();
      matches = i < to && isSyllable(theirs[k].codePoint) && middle >= apart.glyphs[i].left &&
                middle < apart.glyphs[i].right;
      over.push_back(k);
    }
    if (matches && over.size() == to - from) {
      for (size_t i = from; i < to; ++i) {
        const size_t k = over[i - from];
        const char32_t other = theirs[k].codePoint;
        if (!footOnly(ours[i].codePoint, other) || !(certaintyOf(kept, k) > certaintyOf(apart, i)))
          continue;
        std::string syllable;
        utf8::append(syllable, other);
        apart.text.replace(ours[i].byte, syllable.size(), syllable);
      }
    }
    from = to;
  }
  // An underscore that kept reads in a blank of apart, between two of its
  // glyphs: the blank becomes it, with kept's glyph.
  std::vector<RecognizedText::Glyph> glyphs;
  std::vector<float> certainties;
  for (size_t i = 0; i < n; ++i) {
    glyphs.push_back(apart.glyphs[i]);
    certainties.push_back(certaintyOf(apart, i));
    if (i + 1 == n || ours[i].codePoint == 0) continue;
    const RecognizedText::Glyph& a = apart.glyphs[i];
    const RecognizedText::Glyph& b = apart.glyphs[i + 1];
    if (b.start != a.end + 1) continue;
    for (size_t k = 0; k < kept.glyphs.size(); ++k) {
      const int middle = middleOf(kept.glyphs[k]);
      if (theirs[k].codePoint != U'_' || middle < a.right || middle >= b.left) continue;
      std::string glyph;
      utf8::append(glyph, ours[i].codePoint);
      const size_t blank = ours[i].byte + glyph.size();
      if (blank >= apart.text.size() || apart.text[blank] != ' ') break;
      apart.text[blank] = '_';
      RecognizedText::Glyph underscore = kept.glyphs[k];
      underscore.start = a.end, underscore.end = a.end + 1;
      glyphs.push_back(underscore);
      certainties.push_back(certaintyOf(kept, k));
      break;
    }
  }
  apart.glyphs = std::move(glyphs);
  apart.certainties = std::move(certainties);
  return apart;
}

}  // namespace tarnwick::vision
