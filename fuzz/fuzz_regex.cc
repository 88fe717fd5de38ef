// The content search's regular expressions: the input is a pattern, a zero
// byte, then the subject. Whatever compiles must scan the subject into
// ordered, non-overlapping matches inside it, and agree with itself on
// whether there is a match at all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "file-search/cregex/regex.h"

namespace {

// Long patterns only slow the search down without reaching new code.
constexpr size_t kMostPatternBytes = 200;
constexpr int64_t kMostMatches = 64;

void check(const tarnwick::cregex::Regex& regex, std::string_view subject) {
  const std::vector<int64_t> all = regex.FindAll(subject, kMostMatches);
  if (all.size() % 2 != 0 || all.size() > 2 * static_cast<size_t>(kMostMatches)) __builtin_trap();
  const auto length = static_cast<int64_t>(subject.size());
  for (size_t i = 0; i < all.size(); i += 2) {
    const int64_t start = all[i];
    const int64_t end = all[i + 1];
    if (start < 0 || start > end || end > length) __builtin_trap();
    if (i == 0) continue;
    const int64_t previousStart = all[i - 2];
    const int64_t previousEnd = all[i - 1];
    if (start < previousEnd) __builtin_trap();
    // The search goes on where a match ended, one byte further after an
    // empty one, and an empty match where the last one ended is not
    // reported: so only two non-empty matches can touch.
    if (start == previousEnd && (start == end || previousStart == previousEnd)) __builtin_trap();
  }

  const std::vector<int64_t> first = regex.FindAll(subject, 1);
  if (regex.IsMatch(subject) == first.empty()) __builtin_trap();
  if (!first.empty() &&
      (first.size() != 2 || all.size() < 2 || first[0] != all[0] || first[1] != all[1])) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  if (zero == std::string_view::npos) return 0;
  const std::string_view pattern = input.substr(0, std::min(zero, kMostPatternBytes));
  const std::string_view subject = input.substr(zero + 1);
  // Unicode and multi-line, with and without case folding.
  for (const uint32_t flags : {34u, 35u}) {
    const tarnwick::cregex::CompileResult compiled = tarnwick::cregex::Compile(pattern, flags);
    if (compiled.regex) {
      check(*compiled.regex, subject);
    } else if (compiled.error.empty()) {
      __builtin_trap();
    }
  }
  return 0;
}
