// Links and phone numbers in a line of text, each with its range in UTF-16
// code units: phone numbers from libphonenumber (region KR), links from a
// finder of our own (URLs with a scheme, e-mail addresses as mailto links,
// and host names without a scheme whose last label is a public suffix).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/unistr.h>

namespace tarnwick::vision {

struct DetectedResult {
  enum class Type { link, phoneNumber };
  Type type = Type::link;
  int32_t location = 0;  // UTF-16 code units of the text.
  int32_t length = 0;
  // Links only: the URL, and its scheme ("https", "mailto", ...), which is
  // absent when the text named a host without one.
  std::optional<std::string> url;
  std::optional<std::string> scheme;
};

class DataDetector {
 public:
  // The detector, or none when its parts cannot be made.
  static std::unique_ptr<DataDetector> make();
  virtual ~DataDetector() = default;

  // The links and phone numbers of text, in order of position, none
  // overlapping another.
  virtual std::vector<DetectedResult> matches(const icu::UnicodeString& text) const = 0;
};

}  // namespace tarnwick::vision
