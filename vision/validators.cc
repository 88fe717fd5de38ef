#include "vision/validators.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tarnwick::vision {

namespace {

// Entropy, in bits per character, that a random-looking text reaches at least.
constexpr double kMinimumEntropy = 4.0;

// How many digits a card number has.
constexpr size_t kFewestCardDigits = 13;
constexpr size_t kMostCardDigits = 19;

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

// The user-perceived characters (extended grapheme clusters) of text, in order.
std::vector<icu::UnicodeString> charactersOf(const icu::UnicodeString& text) {
  icu::BreakIterator* breaks = characterBreaks();
  if (breaks == nullptr) return {text};  // Only when ICU's data is missing: the text stays whole.
  std::vector<icu::UnicodeString> characters;
  // The iterator keeps a reference to text, which it reads only until the next setText.
  breaks->setText(text);
  int32_t start = breaks->first();
  for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
    characters.emplace_back(text, start, end - start);
    start = end;
  }
  return characters;
}

// The canonical decomposition of text; text itself when ICU's data is missing.
icu::UnicodeString decomposed(const icu::UnicodeString& text) {
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(error);
  if (U_FAILURE(error)) return text;
  icu::UnicodeString result = nfd->normalize(text, error);
  return U_SUCCESS(error) ? result : text;
}

icu::UnicodeString lowered(const icu::UnicodeString& text) {
  icu::UnicodeString result = text;
  result.toLower(icu::Locale::getRoot());
  return result;
}

icu::UnicodeString uppered(const icu::UnicodeString& text) {
  icu::UnicodeString result = text;
  result.toUpper(icu::Locale::getRoot());
  return result;
}

// Whether character is one code point that has property.
bool isCodePointWith(const icu::UnicodeString& character, UProperty property) {
  return character.countChar32() == 1 && u_hasBinaryProperty(character.char32At(0), property);
}

// Whether character is in the case whose mapping is toCase and whose own
// property is caseProperty; toOther maps to the other case. A character in
// the case is left canonically the same by toCase and is cased.
bool isInCase(const icu::UnicodeString& character, UProperty caseProperty,
              icu::UnicodeString (*toCase)(const icu::UnicodeString&),
              icu::UnicodeString (*toOther)(const icu::UnicodeString&)) {
  if (isCodePointWith(character, caseProperty)) return true;
  if (decomposed(toCase(character)) != decomposed(character)) return false;
  return isCodePointWith(character, UCHAR_CASED) || toOther(character) != character;
}

bool isLowerCase(const icu::UnicodeString& character) {
  return isInCase(character, UCHAR_LOWERCASE, lowered, uppered);
}

bool isUpperCase(const icu::UnicodeString& character) {
  return isInCase(character, UCHAR_UPPERCASE, uppered, lowered);
}

bool isNumber(const icu::UnicodeString& character) {
  const int32_t type = u_getIntPropertyValue(character.char32At(0), UCHAR_NUMERIC_TYPE);
  return type == U_NT_DECIMAL || type == U_NT_DIGIT || type == U_NT_NUMERIC;
}

// Adds the entropy term of a character seen count times among total characters.
void addEntropyTerm(double& entropy, int64_t count, int64_t total) {
  const double p = static_cast<double>(count) / static_cast<double>(total);
  entropy -= p * std::log2(p);
}

// The text has only ASCII characters and no CR, so that each code unit is a
// whole character and only a-z, A-Z and 0-9 are lower-case, upper-case and
// number characters.
bool isPlainAscii(const icu::UnicodeString& text) {
  const char16_t* units = text.getBuffer();
  return std::all_of(units, units + text.length(),
                     [](char16_t unit) { return unit < 0x80 && unit != u'\r'; });
}

bool looksRandomAscii(const icu::UnicodeString& text) {
  std::array<int64_t, 128> counts{};
  const char16_t* units = text.getBuffer();
  bool hasLower = false;
  bool hasUpper = false;
  bool hasNumber = false;
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t unit = units[i];
    ++counts[unit];
    hasLower = hasLower || (unit >= u'a' && unit <= u'z');
    hasUpper = hasUpper || (unit >= u'A' && unit <= u'Z');
    hasNumber = hasNumber || (unit >= u'0' && unit <= u'9');
  }
  if (!hasNumber || (!hasLower && !hasUpper)) return false;
  // Summed in code order, as the general path sums its characters.
  double entropy = 0.0;
  for (int64_t count : counts) {
    if (count > 0) addEntropyTerm(entropy, count, text.length());
  }
  return entropy >= kMinimumEntropy;
}

}  // namespace

bool looksRandom(const icu::UnicodeString& text) {
  if (isPlainAscii(text)) return looksRandomAscii(text);
  const std::vector<icu::UnicodeString> characters = charactersOf(text);
  const bool hasLower = std::any_of(characters.begin(), characters.end(), isLowerCase);
  const bool hasUpper = std::any_of(characters.begin(), characters.end(), isUpperCase);
  const bool hasNumber = std::any_of(characters.begin(), characters.end(), isNumber);
  if (!hasNumber || (!hasLower && !hasUpper)) return false;
  // Canonically equivalent characters share their decomposition and so one count.
  std::map<icu::UnicodeString, int64_t> counts;
  for (const icu::UnicodeString& character : characters) ++counts[decomposed(character)];
  const auto total = static_cast<int64_t>(characters.size());
  double entropy = 0.0;
  for (const auto& [character, count] : counts) addEntropyTerm(entropy, count, total);
  return entropy >= kMinimumEntropy;
}

bool luhn(const icu::UnicodeString& text) {
  std::vector<int64_t> digits;
  for (const icu::UnicodeString& character : charactersOf(text)) {
    if (character.countChar32() != 1) continue;
    const double value = u_getNumericValue(character.char32At(0));
    if (value == U_NO_NUMERIC_VALUE || value != std::floor(value) || value < 0) continue;
    digits.push_back(static_cast<int64_t>(value));
  }
  if (digits.size() < kFewestCardDigits || digits.size() > kMostCardDigits) return false;
  int64_t sum = 0;
  bool doubled = false;  // The last digit is not doubled, the one before it is, and so on.
  for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
    int64_t value = doubled ? *digit * 2 : *digit;
    if (value >= 10) value -= 9;
    sum += value;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

}  // namespace tarnwick::vision
