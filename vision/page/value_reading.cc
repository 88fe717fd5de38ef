#include "vision/page/value_reading.h"

#include <algorithm>

namespace tarnwick::vision {

namespace {

// The shortest value a detector reports is longer than this many Latin
// letters, digits and joining marks (an IPv4 address has 7, a phone number
// 9), and holds at least kLeastDigits digits or a joining mark: words of
// prose, years and amounts ("2024", "30%") are not read again.
constexpr size_t kLeastValueLength = 6;
constexpr size_t kLeastDigits = 3;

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

size_t trustedReading(std::span<const double> confidences) {
  size_t best = 0;
  for (size_t i = 1; i < confidences.size(); ++i) {
    if (confidences[i] > confidences[best]) best = i;
  }
  return best;
}

}  // namespace tarnwick::vision
