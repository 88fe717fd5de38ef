// The matcher for the service's own fixed patterns (never for patterns that
// come from requests). Patterns are compiled with UTF and Unicode case rules,
// and "$" matches only at the very end of the subject. Subjects may hold
// invalid UTF-8.
#pragma once

#include <memory>
#include <string_view>

struct pcre2_real_code_8;

namespace tarnwick::search {

class BuiltinPattern {
 public:
  // Compiles pattern; a fixed pattern that does not compile is a programming
  // error and aborts.
  explicit BuiltinPattern(std::string_view pattern);

  // Whether the pattern matches anywhere in subject. Safe from any thread.
  bool matches(std::string_view subject) const;

 private:
  struct Free {
    void operator()(pcre2_real_code_8* code) const;
  };
  std::unique_ptr<pcre2_real_code_8, Free> code_;
};

}  // namespace tarnwick::search
