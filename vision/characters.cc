#include "vision/characters.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace tarnwick::vision {

namespace {

// One character break iterator per thread, made on first use.
icu::BreakIterator* characterBreaks() {
  thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), error));
    return U_SUCCESS(error) ? std::move(made) : nullptr;
  }();
  return breaks.get();
}

}  // namespace

std::vector<std::string_view> charactersOf(std::string_view text) {
  std::vector<std::string_view> characters;
  icu::BreakIterator* breaks = characterBreaks();
  UErrorCode error = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &error);
  if (breaks == nullptr || U_FAILURE(error)) {
    utext_close(utext);
    return {text};  // Only when ICU's data is missing: the text stays whole.
  }
  // Offsets of a UTF-8 UText are byte offsets.
  breaks->setText(utext, error);
  int32_t start = breaks->first();
  for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
    characters.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    start = end;
  }
  // The iterator works on a shallow clone of the UText, which can go now.
  utext_close(utext);
  return characters;
}

}  // namespace tarnwick::vision
