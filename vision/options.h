// The scanner's command-line options: what follows the command word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick::vision {

struct Options {
  std::string path;  // Not empty after parsing; "-" is all of standard input.
  bool fast = false;
  bool sensitiveOnly = false;
  bool words = false;
  std::vector<std::string> languages = {"ko-KR", "en-US"};  // At least one, none empty.
  int64_t maxPages = 50;                                    // At least 1.
  std::vector<int64_t> pages;  // Each at least 1, in the order given; empty: all pages.
  double scale = 2.0;          // Above 0, at most 6.
};

// The options in arguments (the process's arguments after the command word,
// as UTF-8 texts), or the message of the first failure.
std::variant<Options, std::string> readOptions(const std::vector<std::string>& arguments);

// readOptions, ending the process through fail on a failure.
Options parseOptions(const std::vector<std::string>& arguments);

// The value of a whole-number text: an optional sign, then ASCII digits and
// nothing else, within the signed 64-bit range. None for any other text.
std::optional<int64_t> wholeNumber(std::string_view text);

// The value of a decimal-number text: one that does not begin with white
// space and that strtod, in the POSIX locale, takes whole. None otherwise.
std::optional<double> decimalNumber(std::string_view text);

}  // namespace tarnwick::vision
