#include "vision/page/value_reading.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <unicode/unistr.h>

#include "vision/sensitive.h"

namespace tarnwick::vision {

namespace {

// The shortest value a detector reports is longer than this many Latin
// letters, digits and joining marks (an IPv4 address has 7, a phone number
// 9), and holds at least kLeastDigits digits or a joining mark: words of
// prose, years and amounts ("2024", "30%") are not read again.
constexpr size_t kLeastValueLength = 6;
constexpr size_t kLeastDigits = 3;
// Two views of a value mostly differ by a glyph or two (a comma for a
// period, S for 5, a slash put in before a 7, "//" lost after "https:") on
// the benchmark's random pages; readings further apart read other ink.
constexpr size_t kMostValueEdits = 2;

// Whether a glyph is a letter or digit of any script: not an ASCII mark.
bool isLetterOrDigit(const std::string& glyph) {
  if (glyph.empty()) return false;
  const auto c = static_cast<unsigned char>(glyph[0]);
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool mayHoldValue(std::string_view word) {
  size_t digits = 0, marks = 0, others = 0;
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '@' || c == '_') {
      ++marks;
    } else if (c == '.' || c == '/' || c == '-' || c == ':') {
      // A joining mark between two other characters.
      if (i > 0 && i + 1 < word.size() && word[i - 1] != ' ' && word[i + 1] != ' ') ++marks;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      ++others;
    }
  }
  if (digits + marks + others < kLeastValueLength) return false;
  return digits >= kLeastDigits || marks > 0;
}

std::optional<size_t> markPutIn(std::span<const std::string> word,
                                std::span<const std::string> again) {
  if (again.size() != word.size() + 1) return std::nullopt;
  size_t k = 0;
  while (k < word.size() && word[k] == again[k]) ++k;
  if (again[k] != "." && again[k] != "-" && again[k] != "@") return std::nullopt;
  if (!std::equal(word.begin() + static_cast<ptrdiff_t>(k), word.end(),
                  again.begin() + static_cast<ptrdiff_t>(k) + 1)) {
    return std::nullopt;
  }
  return k;
}

bool nearReading(std::span<const std::string> word, std::span<const std::string> again) {
  // Edits turning the first i glyphs of word into the first j of again; a
  // letter or digit put in or left out costs more than the most allowed.
  constexpr size_t kBarred = kMostValueEdits + 1;
  auto cost = [](const std::string& g) { return isLetterOrDigit(g) ? kBarred : 1; };
  // A mark read as another mark (a period as a comma, a colon as a
  // semicolon) reads the same ink: only the marks differ, however many.
  auto substitution = [](const std::string& a, const std::string& b) -> size_t {
    if (a == b || (!isLetterOrDigit(a) && !isLetterOrDigit(b))) return 0;
    return 1;
  };
  std::vector<size_t> row(again.size() + 1, 0);
  for (size_t j = 1; j <= again.size(); ++j)
    row[j] = std::min(kBarred, row[j - 1] + cost(again[j - 1]));
  for (size_t i = 1; i <= word.size(); ++i) {
    std::vector<size_t> next(again.size() + 1, 0);
    next[0] = std::min(kBarred, row[0] + cost(word[i - 1]));
    for (size_t j = 1; j <= again.size(); ++j) {
      next[j] = std::min({kBarred, row[j - 1] + substitution(word[i - 1], again[j - 1]),
                          row[j] + cost(word[i - 1]), next[j - 1] + cost(again[j - 1])});
    }
    row = std::move(next);
  }
  return row.back() <= kMostValueEdits;
}

size_t trustedReading(std::span<const double> confidences) {
  size_t best = 0;
  for (size_t i = 1; i < confidences.size(); ++i) {
    if (confidences[i] > confidences[best]) best = i;
  }
  return best;
}

bool reportedWhole(std::string_view before, std::string_view word, std::string_view after) {
  const icu::UnicodeString head = icu::UnicodeString::fromUTF8(before);
  const icu::UnicodeString body = icu::UnicodeString::fromUTF8(word);
  const int64_t from = head.length(), to = from + body.length();
  icu::UnicodeString line = head;
  line.append(body).append(icu::UnicodeString::fromUTF8(after));
  int64_t held = 0;
  for (const Match& m : findSensitive(line)) {
    held += std::max<int64_t>(0, std::min(to, m.location + m.length) - std::max(from, m.location));
  }
  return held > 0 && held == to - from;
}

}  // namespace tarnwick::vision
