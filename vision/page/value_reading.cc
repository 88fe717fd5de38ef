#include "vision/page/value_reading.h"

#include <algorithm>

namespace tarnwick::vision {

bool mayHoldValue(std::string_view word) {
  if (std::any_of(word.begin(), word.end(),
                  [](char c) { return (c >= '0' && c <= '9') || c == '@' || c == '_'; })) {
    return true;
  }
  for (size_t i = 1; i + 1 < word.size(); ++i) {
    const char c = word[i];
    if ((c == '.' || c == '/' || c == '-' || c == ':') && word[i - 1] != ' ' &&
        word[i + 1] != ' ') {
      return true;
    }
  }
  return false;
}

size_t trustedReading(std::span<const double> confidences) {
  size_t best = 0;
  for (size_t i = 1; i < confidences.size(); ++i) {
    if (confidences[i] > confidences[best]) best = i;
  }
  return best;
}

}  // namespace tarnwick::vision
