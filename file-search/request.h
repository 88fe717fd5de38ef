// The request record and its decoding from one JSON line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::search {

struct request {
  int64_t id = 0;
  std::string op;    // "names", "grep" or "cancel"; compared exactly.
  std::string root;  // As given; relative to the working folder if relative.
  std::string query;
  bool regex = false;   // "grep": the query is a regular expression.
  bool hidden = false;  // Report and enter names that begin with ".".
  int64_t limit = 0;
  int64_t perFile = 0;
  int64_t budgetMs = 0;
  int64_t target = 0;  // "cancel": the id of the request to cancel.

  static constexpr int64_t kDefaultLimit = 500;
  static constexpr int64_t kDefaultPerFile = 5;
  static constexpr int64_t kDefaultBudgetMs = 4000;

  // Replaces a limit, perFile or budgetMs that is zero or negative by its default.
  void defaults();
};

// Decodes one line. The line must hold exactly one JSON value, an object or
// null, with JSON white space around it. Keys name fields exactly or, failing
// that, under simple case folding; other keys are skipped. A later non-null
// value for a field replaces an earlier one; null leaves it alone. A value of
// the wrong type (fractions and exponents for integers, integers beyond 64
// bits) refuses the line. Bytes that are not well-formed UTF-8 read as U+FFFD,
// one per byte. Returns nothing for a refused line.
std::optional<request> decodeRequest(std::string_view line);

}  // namespace tarnwick::search
