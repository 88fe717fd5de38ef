#include "vision/data_detector.h"

#include <libpsl.h>
#include <phonenumbers/logger.h>
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/regex.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>
#include <utility>

namespace tarnwick::vision {

namespace {

using i18n::phonenumbers::PhoneNumberMatch;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

// A host name label: letters, digits and hyphens, neither starting nor ending with a hyphen.
constexpr std::string_view kLabel = "[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?";
// What a URL is made of: anything but white space, angle brackets and quotes.
constexpr std::string_view kUrlCharacter = "[^\\s<>\"']";

std::string emailPattern() {
  return "[A-Za-z0-9._%+-]+@(?:" + std::string(kLabel) + "\\.)+[A-Za-z]{2,}(?![A-Za-z0-9])";
}

// A scheme and "://" and the rest, or "mailto:" and an e-mail address.
std::string schemeUrlPattern() {
  return "[A-Za-z][A-Za-z0-9+.-]*://" + std::string(kUrlCharacter) +
         "+|(?i:mailto):" + emailPattern();
}

// Group 1 is the host name; a port and a path may follow. The host starts a word and is not the
// local part of an e-mail address.
std::string hostUrlPattern() {
  const std::string label(kLabel);
  return "(?<![A-Za-z0-9@./-])((?>" + label + "(?:\\." + label + ")+))(?!@)(?::[0-9]+)?(?:/" +
         std::string(kUrlCharacter) + "*)?";
}

std::unique_ptr<icu::RegexPattern> compiled(const std::string& pattern) {
  UParseError where;
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> regex(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, where, error));
  return U_SUCCESS(error) ? std::move(regex) : nullptr;
}

// libphonenumber logs to stderr unless told otherwise; it owns the logger it is given.
void silencePhoneNumberLogs() {
  static const bool silenced = [] {
    PhoneNumberUtil::GetInstance()->SetLogger(new i18n::phonenumbers::NullLogger());
    return true;
  }();
  static_cast<void>(silenced);
}

std::string utf8Between(const icu::UnicodeString& text, int32_t start, int32_t end) {
  std::string result;
  text.tempSubStringBetween(start, end).toUTF8String(result);
  return result;
}

// The end of a URL running from start to end once the punctuation that more likely ends the
// sentence than the URL is dropped: trailing .,;:!? and closing brackets without an opening one.
int32_t trimmedEnd(const icu::UnicodeString& text, int32_t start, int32_t end) {
  const std::u16string_view url(text.getBuffer() + start, static_cast<size_t>(end - start));
  size_t length = url.size();
  while (length > 0) {
    const char16_t last = url[length - 1];
    if (std::u16string_view(u".,;:!?").find(last) != std::u16string_view::npos) {
      --length;
      continue;
    }
    const char16_t opening = last == u')' ? u'(' : last == u']' ? u'[' : last == u'}' ? u'{' : 0;
    if (opening == 0) break;
    const std::u16string_view kept = url.substr(0, length);
    if (std::count(kept.begin(), kept.end(), last) <=
        std::count(kept.begin(), kept.end(), opening)) {
      break;
    }
    --length;
  }
  return start + static_cast<int32_t>(length);
}

// Candidates of each kind; when two overlap, the one starting first is kept, and at the same
// place the kind listed first.
enum class Kind { schemeUrl, email, host, phoneNumber };

struct Candidate {
  Kind kind;
  DetectedResult result;
};

DetectedResult link(int32_t start, int32_t end, std::string url,
                    std::optional<std::string> scheme) {
  DetectedResult result;
  result.type = DetectedResult::Type::link;
  result.location = start;
  result.length = end - start;
  result.url = std::move(url);
  result.scheme = std::move(scheme);
  return result;
}

class PatternDataDetector final : public DataDetector {
 public:
  PatternDataDetector(std::unique_ptr<icu::RegexPattern> schemeUrls,
                      std::unique_ptr<icu::RegexPattern> emails,
                      std::unique_ptr<icu::RegexPattern> hosts, const psl_ctx_t* publicSuffixes)
      : schemeUrls_(std::move(schemeUrls)),
        emails_(std::move(emails)),
        hosts_(std::move(hosts)),
        publicSuffixes_(publicSuffixes) {}

  std::vector<DetectedResult> matches(const icu::UnicodeString& text) const override {
    if (text.isBogus() || text.isEmpty()) return {};
    std::vector<Candidate> candidates;
    addSchemeUrls(text, candidates);
    addEmails(text, candidates);
    addHosts(text, candidates);
    addPhoneNumbers(text, candidates);
    std::stable_sort(
        candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
          return std::pair(a.result.location, a.kind) < std::pair(b.result.location, b.kind);
        });
    std::vector<DetectedResult> results;
    int32_t taken = 0;  // The end of the last result.
    for (Candidate& candidate : candidates) {
      if (candidate.result.location < taken) continue;
      taken = candidate.result.location + candidate.result.length;
      results.push_back(std::move(candidate.result));
    }
    return results;
  }

 private:
  void addSchemeUrls(const icu::UnicodeString& text, std::vector<Candidate>& candidates) const {
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> found(schemeUrls_->matcher(text, error));
    while (U_SUCCESS(error) && found->find(error)) {
      const int32_t start = found->start(error);
      const int32_t colon = text.indexOf(u':', start);
      // Only what follows the "://" may be trimmed, and something must remain of it.
      const bool slashes = text.charAt(colon + 1) == u'/' && text.charAt(colon + 2) == u'/';
      const int32_t rest = slashes ? colon + 3 : colon + 1;
      const int32_t end = trimmedEnd(text, rest, found->end(error));
      if (end == rest) continue;
      candidates.push_back({Kind::schemeUrl, link(start, end, utf8Between(text, start, end),
                                                  utf8Between(text, start, colon))});
    }
  }

  void addEmails(const icu::UnicodeString& text, std::vector<Candidate>& candidates) const {
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> found(emails_->matcher(text, error));
    while (U_SUCCESS(error) && found->find(error)) {
      const int32_t start = found->start(error);
      const int32_t end = found->end(error);
      candidates.push_back(
          {Kind::email, link(start, end, "mailto:" + utf8Between(text, start, end), "mailto")});
    }
  }

  void addHosts(const icu::UnicodeString& text, std::vector<Candidate>& candidates) const {
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> found(hosts_->matcher(text, error));
    while (U_SUCCESS(error) && found->find(error)) {
      const int32_t hostEnd = found->end(1, error);
      const int32_t lastLabel = text.lastIndexOf(u'.', 0, hostEnd) + 1;
      std::string suffix = utf8Between(text, lastLabel, hostEnd);
      std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (!psl_is_public_suffix2(publicSuffixes_, suffix.c_str(),
                                 PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE)) {
        continue;
      }
      const int32_t start = found->start(error);
      const int32_t end = trimmedEnd(text, start, found->end(error));
      candidates.push_back({Kind::host, link(start, end, utf8Between(text, start, end), {})});
    }
  }

  static void addPhoneNumbers(const icu::UnicodeString& text, std::vector<Candidate>& candidates) {
    // libphonenumber works on UTF-8; unitAt maps each byte offset of it, and its end, to the
    // offset of the UTF-16 code unit its character starts at.
    std::string utf8;
    std::vector<int32_t> unitAt;
    for (int32_t unit = 0; unit < text.length();) {
      UChar32 c = text.char32At(unit);
      const int32_t next = unit + U16_LENGTH(c);
      if (U_IS_SURROGATE(c)) c = 0xFFFD;
      uint8_t bytes[U8_MAX_LENGTH];
      int32_t size = 0;
      U8_APPEND_UNSAFE(bytes, size, c);
      utf8.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
      unitAt.insert(unitAt.end(), static_cast<size_t>(size), unit);
      unit = next;
    }
    unitAt.push_back(text.length());

    PhoneNumberMatcher found(*PhoneNumberUtil::GetInstance(), utf8, "KR", PhoneNumberMatcher::VALID,
                             std::numeric_limits<int>::max());
    PhoneNumberMatch match;
    while (found.HasNext() && found.Next(&match)) {
      DetectedResult result;
      result.type = DetectedResult::Type::phoneNumber;
      result.location = unitAt[static_cast<size_t>(match.start())];
      result.length = unitAt[static_cast<size_t>(match.end())] - result.location;
      candidates.push_back({Kind::phoneNumber, std::move(result)});
    }
  }

  std::unique_ptr<icu::RegexPattern> schemeUrls_;
  std::unique_ptr<icu::RegexPattern> emails_;
  std::unique_ptr<icu::RegexPattern> hosts_;
  const psl_ctx_t* publicSuffixes_;
};

}  // namespace

std::unique_ptr<DataDetector> DataDetector::make() {
  silencePhoneNumberLogs();
  std::unique_ptr<icu::RegexPattern> schemeUrls = compiled(schemeUrlPattern());
  std::unique_ptr<icu::RegexPattern> emails = compiled(emailPattern());
  std::unique_ptr<icu::RegexPattern> hosts = compiled(hostUrlPattern());
  const psl_ctx_t* publicSuffixes = psl_builtin();
  if (!schemeUrls || !emails || !hosts || publicSuffixes == nullptr) return nullptr;
  return std::make_unique<PatternDataDetector>(std::move(schemeUrls), std::move(emails),
                                               std::move(hosts), publicSuffixes);
}

}  // namespace tarnwick::vision
