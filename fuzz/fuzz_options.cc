// The scanner's command line: the input is its arguments, separated by zero
// bytes. Reading them gives either options within their documented bounds
// or one of the known failure messages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/arguments.h"

#include "vision/options.h"

namespace {

using tarnwick::fuzz::argumentsOf;

// These four options take a value, so only they can appear in a "missing value for" message.
bool isValueOption(std::string_view text) {
  return text == "--languages" || text == "--pages" || text == "--max-pages" || text == "--scale";
}

// A linear scan for an exact match; an empty list gives false.
bool isArgument(const std::vector<std::string>& arguments, std::string_view text) {
  for (const std::string& argument : arguments) {
    if (argument == text) return true;
  }
  return false;
}

// The three fixed messages pass unchecked; any message other than these and the two prefixed kinds
// traps.
void checkFailure(const std::vector<std::string>& arguments, std::string_view message) {
  if (message == "missing path" || message == "invalid --max-pages" ||
      message == "invalid --scale") {
    return;
  }
  constexpr std::string_view kMissing = "missing value for ";
  constexpr std::string_view kUnknown = "unknown option ";
  if (message.starts_with(kMissing)) {
    // Only the last argument can lack its value.
    const std::string_view option = message.substr(kMissing.size());
    // For example, {"a.png","--scale"} with "missing value for --scale" passes.
    if (!isValueOption(option) || arguments.back() != option) __builtin_trap();
    return;
  }
  if (message.starts_with(kUnknown)) {
    const std::string_view option = message.substr(kUnknown.size());
    // The named option must begin with "--" and appear verbatim among the arguments; "unknown
    // option --x" passes only if "--x" was given.
    if (!option.starts_with("--") || !isArgument(arguments, option)) __builtin_trap();
    return;
  }
  __builtin_trap();
}

// Checks that the path is non-empty, at least one language is set and none is empty, maxPages is
// at least 1, and each page is at least 1.
void checkOptions(const tarnwick::vision::Options& options) {
  if (options.path.empty() || options.languages.empty()) __builtin_trap();
  for (const std::string& language : options.languages) {
    if (language.empty()) __builtin_trap();
  }
  if (options.maxPages < 1) __builtin_trap();
  for (const int64_t page : options.pages) {
    if (page < 1) __builtin_trap();
  }
  // The negated comparisons make a NaN scale trap as well; 0 traps, 6 passes, 6.5 traps.
  if (!(options.scale > 0) || !(options.scale <= 6)) __builtin_trap();
}

}  // namespace

// The arguments are split at zero bytes; the read gives either a failure message to check or
// options to bound.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> arguments =
      argumentsOf(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::variant<tarnwick::vision::Options, std::string> read =
      tarnwick::vision::readOptions(arguments);
  if (const auto* failure = std::get_if<std::string>(&read)) {
    checkFailure(arguments, *failure);
  } else {
    checkOptions(std::get<tarnwick::vision::Options>(read));
  }
  return 0;
}
