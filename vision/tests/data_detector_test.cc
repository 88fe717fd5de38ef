#include "vision/data_detector.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tarnwick::vision {
namespace {

using Type = DetectedResult::Type;
using Fields =
    std::tuple<Type, int32_t, int32_t, std::optional<std::string>, std::optional<std::string>>;

Fields link(int32_t location, int32_t length, std::string url, std::optional<std::string> scheme) {
  return {Type::link, location, length, std::move(url), std::move(scheme)};
}

Fields phone(int32_t location, int32_t length) {
  return {Type::phoneNumber, location, length, std::nullopt, std::nullopt};
}

TEST(DataDetector, FindsLinksAndPhoneNumbers) {
  struct Case {
    const char* label;
    std::string text;  // UTF-8.
    std::vector<Fields> results;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"URL without the full stop after it",
       "see https://example.com/a?b=1.",
       {link(4, 25, "https://example.com/a?b=1", "https")}},
      {"scheme keeps its case",
       "HTTPS://EXAMPLE.COM",
       {link(0, 19, "HTTPS://EXAMPLE.COM", "HTTPS")}},
      {"closing bracket without an opening one",
       "(see https://example.com/a_(b)).",
       {link(5, 25, "https://example.com/a_(b)", "https")}},
      {"nothing after the scheme", "see http://.", {}},
      {"e-mail address, not its host",
       "mail ops@example.com now",
       {link(5, 15, "mailto:ops@example.com", "mailto")}},
      {"mailto URL", "mailto:ops@example.com", {link(0, 22, "mailto:ops@example.com", "mailto")}},
      {"host names with a public suffix",
       "visit naver.com or example.co.kr:8080/path",
       {link(6, 9, "naver.com", std::nullopt),
        link(19, 23, "example.co.kr:8080/path", std::nullopt)}},
      {"private public suffix", "github.io/x", {link(0, 11, "github.io/x", std::nullopt)}},
      {"file names, addresses and versions", "file.txt report.pdf 1.2.3.4 version1.2", {}},
      {"host inside a URL's query",
       "example.com/go?to=https://x.io",
       {link(0, 30, "example.com/go?to=https://x.io", std::nullopt)}},
      {"mobile number among Hangul", "전화 010-1234-5678 주세요", {phone(3, 13)}},
      {"international", "+82 10-1234-5678", {phone(0, 16)}},
      {"Seoul", "02-123-4567", {phone(0, 11)}},
      {"full-width digits", "０１０－１２３４－５６７８", {phone(0, 13)}},
      {"phone number and link in order",
       "call 02-123-4567 or visit naver.com",
       {phone(5, 11), link(26, 9, "naver.com", std::nullopt)}},
      {"phone number inside a URL",
       "https://example.com/call/010-1234-5678",
       {link(0, 38, "https://example.com/call/010-1234-5678", "https")}},
      {"phone number starting before a host", "010 1234 5678.com", {phone(0, 13)}},
      {"emoji takes two code units",
       "\xF0\x9F\x98\x80 see https://example.com",
       {link(7, 19, "https://example.com", "https")}},
  };
  const std::unique_ptr<DataDetector> detector = DataDetector::make();
  ASSERT_NE(detector, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Fields> got;
    for (const DetectedResult& result : detector->matches(icu::UnicodeString::fromUTF8(c.text))) {
      got.emplace_back(result.type, result.location, result.length, result.url, result.scheme);
    }
    EXPECT_EQ(got, c.results);
  }
}

}  // namespace
}  // namespace tarnwick::vision
