#include "vision/sensitive.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>

#include "vision/data_detector.h"
#include "vision/validators.h"

namespace tarnwick::vision {

namespace {

std::vector<Pattern> table;                    // The rules, made by buildDetection.
std::unique_ptr<const DataDetector> detector;  // Made by buildDetection.

// The rules in the order they are tried. Marker words and prefixes are those
// that the standard or service publishes for each form.
std::vector<Pattern> makeTable() {
  return {
      // The line that opens a private-key block (RFC 7468).
      {"secret", rey(u"-----BEGIN [A-Z ]*PRIVATE KEY-----")},
      // JSON Web Tokens.
      {"secret", rey(u"\\beyJ[A-Za-z0-9_-]{8,}\\.eyJ[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}")},
      // OpenAI and Anthropic keys: secret, publishable or restricted.
      {"secret", rey(u"\\b(?:sk|pk|rk)-(?:ant-|proj-|live_|test_)?[A-Za-z0-9_-]{20,}")},
      // Stripe keys.
      {"secret", rey(u"\\b(?:sk|pk|rk)_(?:live|test)_[A-Za-z0-9]{16,}")},
      // GitHub tokens: classic (personal access, OAuth access, user-to-server,
      // server-to-server, refresh), then fine-grained personal access.
      {"secret",
       rey(u"\\b(?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9]{30,}|\\bgithub_pat_[A-Za-z0-9_]{40,}")},
      // AWS access key identifiers: long-term and temporary.
      {"secret", rey(u"\\b(?:AKIA|ASIA)[0-9A-Z]{16}\\b")},
      // Google API keys.
      {"secret", rey(u"\\bAIza[0-9A-Za-z_-]{35}\\b")},
      // Slack tokens.
      {"secret", rey(u"\\bxox[abprs]-[A-Za-z0-9-]{10,}")},
      // GitLab personal access tokens.
      {"secret", rey(u"\\bglpat-[A-Za-z0-9_-]{20,}")},
      // npm access tokens.
      {"secret", rey(u"\\bnpm_[A-Za-z0-9]{36}\\b")},
      // Secret assignments: the value (group 1) is the span.
      {"secret",
       rey(u"(?:api[_-]?key|secret|token|passw(?:or)?d|pwd|auth)[\\w-]*[\"']?\\s*[:=]\\s*[\"']?"
           u"([^\\s\"',;]{6,})",
           UREGEX_CASE_INSENSITIVE)},
      // Long random-looking strings of the base64 alphabets.
      {"secret", rey(u"\\b[A-Za-z0-9_\\-+/]{32,}={0,2}"), looksRandom},
      {"rrn", rey(u"\\b\\d{6}\\s?-\\s?[1-8]\\d{6}\\b")},
      {"bizno", rey(u"\\b\\d{3}-\\d{2}-\\d{5}\\b")},
      {"card", rey(u"\\b\\d(?:[ -]?\\d){12,18}\\b"), luhn},
      {"email", rey(u"[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}")},
      // Korean phone numbers: mobile, Seoul, area and internet-telephony
      // prefixes; each separator one blank, hyphen or full stop.
      {"phone",
       rey(u"(?:\\+82[ -]?)?\\b0(?:1[016789]|2|[3-6][1-5]|70)[ .-]?\\d{3,4}[ .-]?\\d{4}\\b")},
      {"ip",
       rey(u"\\b(?:(?:25[0-5]|2[0-4]\\d|1?\\d?\\d)\\.){3}(?:25[0-5]|2[0-4]\\d|1?\\d?\\d)\\b")},
  };
}

// The number of characters (extended grapheme clusters) of text whose first
// code point has a numeric type.
int64_t numberCharacters(const icu::UnicodeString& text) {
  UErrorCode error = U_ZERO_ERROR;
  const std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), error));
  if (U_FAILURE(error)) return 0;
  breaks->setText(text);
  int64_t count = 0;
  for (int32_t start = breaks->first(); start < text.length(); start = breaks->next()) {
    const UChar32 c = text.char32At(start);
    const auto type = static_cast<UNumericType>(u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE));
    if (type == U_NT_DECIMAL || type == U_NT_DIGIT || type == U_NT_NUMERIC) ++count;
  }
  return count;
}

// The findings taken so far; a new one is admitted when it has a length and
// shares no code unit with them.
class Findings {
 public:
  void admit(std::string kind, int64_t location, int64_t length) {
    if (length <= 0) return;
    for (const Match& m : taken_) {
      if (std::max(m.location, location) < std::min(m.location + m.length, location + length)) {
        return;
      }
    }
    taken_.push_back({std::move(kind), location, length});
  }

  // By start; starts are unique among admitted findings, so the order is
  // that of a stable sort.
  std::vector<Match> inOrder() && {
    std::stable_sort(taken_.begin(), taken_.end(),
                     [](const Match& a, const Match& b) { return a.location < b.location; });
    return std::move(taken_);
  }

 private:
  std::vector<Match> taken_;
};

}  // namespace

std::shared_ptr<const icu::RegexPattern> rey(const char16_t* pattern, uint32_t options) {
  UErrorCode error = U_ZERO_ERROR;
  UParseError where;
  std::shared_ptr<const icu::RegexPattern> compiled(
      icu::RegexPattern::compile(icu::UnicodeString(pattern), options, where, error));
  if (U_FAILURE(error) || !compiled) std::abort();  // A built-in pattern is wrong.
  return compiled;
}

void buildDetection() {
  table = makeTable();
  detector = DataDetector::make();
  if (!detector) std::abort();
}

const std::vector<Pattern>& patterns() { return table; }

std::vector<Match> findSensitive(const icu::UnicodeString& text) {
  Findings findings;
  for (const Pattern& row : table) {
    UErrorCode error = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(row.regex->matcher(text, error));
    if (U_FAILURE(error)) continue;
    while (matcher->find(error) && U_SUCCESS(error)) {
      int32_t start = matcher->start(error);
      int32_t end = matcher->end(error);
      if (matcher->groupCount() >= 1 && matcher->start(1, error) >= 0) {
        start = matcher->start(1, error);
        end = matcher->end(1, error);
      }
      if (row.validate != nullptr && !row.validate(text.tempSubStringBetween(start, end))) {
        continue;
      }
      findings.admit(row.kind, start, end - start);
    }
  }
  if (detector) {
    for (const DetectedResult& result : detector->matches(text)) {
      if (result.type == DetectedResult::Type::link) {
        findings.admit(result.scheme == "mailto" ? "email" : "url", result.location, result.length);
      } else {
        const int64_t numbers =
            numberCharacters(text.tempSubString(result.location, result.length));
        if (numbers >= 7 && numbers <= 13) {
          findings.admit("phone", result.location, result.length);
        }
      }
    }
  }
  return std::move(findings).inOrder();
}

}  // namespace tarnwick::vision
