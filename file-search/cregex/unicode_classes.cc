#include "file-search/cregex/unicode_classes.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::cregex {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

// The binary properties that may be named. ICU knows more (contributory and
// ICU-only ones, deprecated ones such as Hyphen); those are not classes here.
constexpr std::array kBinaryProperties = {
    UCHAR_ALPHABETIC,
    UCHAR_ASCII_HEX_DIGIT,
    UCHAR_BIDI_CONTROL,
    UCHAR_BIDI_MIRRORED,
    UCHAR_CASE_IGNORABLE,
    UCHAR_CASED,
    UCHAR_CHANGES_WHEN_CASEFOLDED,
    UCHAR_CHANGES_WHEN_CASEMAPPED,
    UCHAR_CHANGES_WHEN_LOWERCASED,
    UCHAR_CHANGES_WHEN_NFKC_CASEFOLDED,
    UCHAR_CHANGES_WHEN_TITLECASED,
    UCHAR_CHANGES_WHEN_UPPERCASED,
    UCHAR_DASH,
    UCHAR_DEFAULT_IGNORABLE_CODE_POINT,
    UCHAR_DEPRECATED,
    UCHAR_DIACRITIC,
    UCHAR_EMOJI,
    UCHAR_EMOJI_COMPONENT,
    UCHAR_EMOJI_MODIFIER,
    UCHAR_EMOJI_MODIFIER_BASE,
    UCHAR_EMOJI_PRESENTATION,
    UCHAR_EXTENDED_PICTOGRAPHIC,
    UCHAR_EXTENDER,
    UCHAR_GRAPHEME_BASE,
    UCHAR_GRAPHEME_EXTEND,
    UCHAR_HEX_DIGIT,
    UCHAR_IDS_BINARY_OPERATOR,
    UCHAR_IDS_TRINARY_OPERATOR,
    UCHAR_ID_CONTINUE,
    UCHAR_ID_START,
    UCHAR_IDEOGRAPHIC,
    UCHAR_JOIN_CONTROL,
    UCHAR_LOGICAL_ORDER_EXCEPTION,
    UCHAR_LOWERCASE,
    UCHAR_MATH,
    UCHAR_NONCHARACTER_CODE_POINT,
    UCHAR_PATTERN_SYNTAX,
    UCHAR_PATTERN_WHITE_SPACE,
    UCHAR_PREPENDED_CONCATENATION_MARK,
    UCHAR_QUOTATION_MARK,
    UCHAR_RADICAL,
    UCHAR_REGIONAL_INDICATOR,
    UCHAR_S_TERM,
    UCHAR_SOFT_DOTTED,
    UCHAR_TERMINAL_PUNCTUATION,
    UCHAR_UNIFIED_IDEOGRAPH,
    UCHAR_UPPERCASE,
    UCHAR_VARIATION_SELECTOR,
    UCHAR_WHITE_SPACE,
    UCHAR_XID_CONTINUE,
    UCHAR_XID_START,
};

// The loose form of a name or value: ASCII letters lower-cased, white space,
// "_" and "-" dropped. Empty when the text has a byte that no name has (NUL
// or anything outside ASCII), so that it matches nothing.
std::string looseKey(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\v':
      case '\f':
      case '\r':
      case '_':
      case '-':
        continue;
      default:
        break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0 || byte >= 0x80) return {};
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
  }
  return key;
}

// Looks the loose form of text up with lookup (which takes a loose key and
// returns an optional). A leading "is" is dropped only when the whole key
// finds nothing, so a name that itself begins with "is" keeps it.
template <typename Lookup>
auto lookupLoose(std::string_view text, const Lookup& lookup) -> decltype(lookup(std::string())) {
  const std::string key = looseKey(text);
  if (key.empty()) return {};
  if (auto found = lookup(key)) return found;
  if (key.size() > 2 && key.starts_with("is")) return lookup(key.substr(2));
  return {};
}

CodePointSet fromIcu(const icu::UnicodeSet& set) {
  std::vector<CodePointRange> ranges;
  ranges.reserve(static_cast<size_t>(set.getRangeCount()));
  for (int32_t i = 0; i < set.getRangeCount(); ++i) {
    ranges.push_back(
        {static_cast<char32_t>(set.getRangeStart(i)), static_cast<char32_t>(set.getRangeEnd(i))});
  }
  // The constructor drops the surrogates (gc Cs, sc Zzzz, ...).
  return CodePointSet(std::move(ranges));
}

// The code points whose property prop has value (1 for a binary property; a
// mask for the General_Category mask; a script for Script and
// Script_Extensions). Built once per property and value.
CodePointSet propertySet(UProperty prop, int32_t value) {
  static std::mutex mutex;
  static std::map<std::pair<int32_t, int32_t>, CodePointSet> cache;
  const std::pair<int32_t, int32_t> key{prop, value};
  {
    const std::lock_guard lock(mutex);
    if (const auto it = cache.find(key); it != cache.end()) return it->second;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set;
  set.applyIntPropertyValue(prop, value, status);
  // Only reachable with a property or value ICU did not name itself; such a
  // class has no members.
  CodePointSet result = U_SUCCESS(status) ? fromIcu(set) : CodePointSet();
  const std::lock_guard lock(mutex);
  return cache.emplace(key, std::move(result)).first->second;
}

std::optional<int32_t> generalCategoryMask(const std::string& key) {
  const int32_t mask = u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, key.c_str());
  if (mask == UCHAR_INVALID_CODE) return std::nullopt;
  return mask;
}

// A Script value. ICU also names ISO 15924 scripts that are no value of the
// Unicode Script property (Latf, Zmth, Jpan, ...); no code point has those in
// its Script or Script_Extensions, which tells them apart. Hrkt
// (Katakana_Or_Hiragana) is a Unicode value that happens to have no code
// points.
std::optional<int32_t> scriptValue(const std::string& key) {
  const int32_t script = u_getPropertyValueEnum(UCHAR_SCRIPT, key.c_str());
  if (script == UCHAR_INVALID_CODE) return std::nullopt;
  if (script == USCRIPT_KATAKANA_OR_HIRAGANA || !propertySet(UCHAR_SCRIPT, script).empty() ||
      !propertySet(UCHAR_SCRIPT_EXTENSIONS, script).empty()) {
    return script;
  }
  return std::nullopt;
}

std::optional<UProperty> binaryProperty(const std::string& key) {
  const UProperty prop = u_getPropertyEnum(key.c_str());
  if (std::find(kBinaryProperties.begin(), kBinaryProperties.end(), prop) ==
      kBinaryProperties.end()) {
    return std::nullopt;
  }
  return prop;
}

const CodePointSet& anySet() {
  static const CodePointSet set({{0, kMaxCodePoint}});
  return set;
}

std::optional<CodePointSet> classByName(const std::string& key) {
  if (key == "any") return anySet();
  if (key == "assigned") {
    CodePointSet set = propertySet(UCHAR_GENERAL_CATEGORY_MASK, U_GC_CN_MASK);
    set.negate(kMaxCodePoint);
    return set;
  }
  if (key == "ascii") return CodePointSet({{0, 0x7F}});
  if (const auto mask = generalCategoryMask(key)) {
    return propertySet(UCHAR_GENERAL_CATEGORY_MASK, *mask);
  }
  if (const auto script = scriptValue(key)) return propertySet(UCHAR_SCRIPT, *script);
  if (const auto prop = binaryProperty(key)) return propertySet(*prop, 1);
  return std::nullopt;
}

// The properties that take a value: General_Category, Script,
// Script_Extensions, Age and the three text-segmentation properties.
std::optional<UProperty> valuedProperty(const std::string& key) {
  const UProperty prop = u_getPropertyEnum(key.c_str());
  switch (prop) {
    case UCHAR_GENERAL_CATEGORY:
    case UCHAR_SCRIPT:
    case UCHAR_SCRIPT_EXTENSIONS:
    case UCHAR_AGE:
    case UCHAR_GRAPHEME_CLUSTER_BREAK:
    case UCHAR_WORD_BREAK:
    case UCHAR_SENTENCE_BREAK:
      return prop;
    default:
      return std::nullopt;
  }
}

// A Unicode version as Age values name it: major and minor.
using Version = std::pair<int, int>;

// The code points by the version that assigned them: runs of one version,
// in order, unassigned code points left out. Built once.
struct AgeRun {
  char32_t first;
  char32_t last;
  Version version;
};
const std::vector<AgeRun>& ageRuns() {
  static const std::vector<AgeRun> runs = [] {
    std::vector<AgeRun> out;
    for (char32_t c = 0; c <= kMaxCodePoint; ++c) {
      UVersionInfo age;
      u_charAge(static_cast<UChar32>(c), age);
      if (age[0] == 0 && age[1] == 0) continue;  // Not assigned.
      const Version version{age[0], age[1]};
      if (!out.empty() && out.back().last + 1 == c && out.back().version == version) {
        out.back().last = c;
      } else {
        out.push_back({c, c, version});
      }
    }
    return out;
  }();
  return runs;
}

// The Age value that key names loosely: "V3_0" (loose "v30") or "3.0", one
// of the versions that assigned some code point.
std::optional<Version> ageValue(const std::string& key) {
  static const std::vector<Version> versions = [] {
    std::vector<Version> out;
    for (const AgeRun& run : ageRuns()) {
      if (std::find(out.begin(), out.end(), run.version) == out.end()) out.push_back(run.version);
    }
    return out;
  }();
  for (const Version& v : versions) {
    const std::string major = std::to_string(v.first);
    const std::string minor = std::to_string(v.second);
    if (key == "v" + major + minor || key == major + "." + minor) return v;
  }
  return std::nullopt;
}

// The code points assigned in version or before it.
CodePointSet assignedBy(Version version) {
  std::vector<CodePointRange> ranges;
  for (const AgeRun& run : ageRuns()) {
    if (run.version <= version) ranges.push_back({run.first, run.last});
  }
  return CodePointSet(std::move(ranges));
}

UnicodeClassResult failure(UnicodeClassError error) { return {CodePointSet(), error}; }

}  // namespace

UnicodeClassResult unicodeClass(std::string_view name, std::optional<std::string_view> value) {
  if (!value) {
    if (auto set = lookupLoose(name, classByName)) return {std::move(*set), std::nullopt};
    return failure(UnicodeClassError::propertyNotFound);
  }
  const auto prop = lookupLoose(name, valuedProperty);
  if (!prop) return failure(UnicodeClassError::propertyNotFound);
  if (*prop == UCHAR_GENERAL_CATEGORY) {
    const auto mask = lookupLoose(*value, generalCategoryMask);
    if (!mask) return failure(UnicodeClassError::propertyValueNotFound);
    return {propertySet(UCHAR_GENERAL_CATEGORY_MASK, *mask), std::nullopt};
  }
  if (*prop == UCHAR_AGE) {
    const auto version = lookupLoose(*value, ageValue);
    if (!version) return failure(UnicodeClassError::propertyValueNotFound);
    return {assignedBy(*version), std::nullopt};
  }
  if (*prop == UCHAR_SCRIPT || *prop == UCHAR_SCRIPT_EXTENSIONS) {
    const auto script = lookupLoose(*value, scriptValue);
    if (!script) return failure(UnicodeClassError::propertyValueNotFound);
    return {propertySet(*prop, *script), std::nullopt};
  }
  // Grapheme_Cluster_Break, Word_Break or Sentence_Break.
  const auto breakValue =
      lookupLoose(*value, [prop](const std::string& key) -> std::optional<int32_t> {
        const int32_t found = u_getPropertyValueEnum(*prop, key.c_str());
        if (found == UCHAR_INVALID_CODE) return std::nullopt;
        return found;
      });
  if (!breakValue) return failure(UnicodeClassError::propertyValueNotFound);
  return {propertySet(*prop, *breakValue), std::nullopt};
}

const CodePointSet& perlDigit() {
  static const CodePointSet set = propertySet(UCHAR_GENERAL_CATEGORY_MASK, U_GC_ND_MASK);
  return set;
}

const CodePointSet& perlSpace() {
  static const CodePointSet set = propertySet(UCHAR_WHITE_SPACE, 1);
  return set;
}

const CodePointSet& perlWord() {
  static const CodePointSet set = [] {
    CodePointSet word = propertySet(UCHAR_ALPHABETIC, 1);
    word.unionWith(
        propertySet(UCHAR_GENERAL_CATEGORY_MASK, U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK));
    word.unionWith(propertySet(UCHAR_JOIN_CONTROL, 1));
    return word;
  }();
  return set;
}

}  // namespace tarnwick::cregex
