// The regular-expression engine of the content search: Compile a pattern
// once, then test and scan byte buffers with it from any number of threads.
//
// Patterns use the host's syntax (see parser.h); failures carry the exact
// texts the host expects. Matching is over arbitrary bytes: ill-formed UTF-8
// never matches a character but does not stop a search. Every call is
// bounded, so no pattern can hang a caller: a call that reaches the bound
// reports no (further) match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace tarnwick::cregex {

// Writes the start and end of up to most successive matches of code in
// bytes[0, length) into out (2 × most places, start then end) and returns how
// many it wrote. Matches are leftmost-first and never overlap; an empty match
// is reported unless it ends where the previous match ended, and the search
// after it starts one byte further on.
size_t find_all(const pcre2_real_code_8* code, const uint8_t* bytes, size_t length, size_t* out,
                size_t most);

class Regex {
 public:
  // Whether the pattern matches anywhere in bytes.
  bool IsMatch(std::string_view bytes) const;

  // The first matches, at most most of them, as start, end, start, end, ...
  // byte offsets. Empty when most is zero or negative.
  std::vector<int64_t> FindAll(std::string_view bytes, int64_t most) const;

 private:
  friend struct CompileResult Compile(std::string_view pattern, uint32_t flags);
  struct Code;
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}

  // Shared by every copy; the engine pattern is freed with the last one.
  std::shared_ptr<const Code> code_;
};

struct CompileResult {
  std::optional<Regex> regex;  // Present on success.
  std::string error;           // The failure's text otherwise.
};

// Compiles pattern under the flag word (bits in parser.h).
CompileResult Compile(std::string_view pattern, uint32_t flags);

}  // namespace tarnwick::cregex
