#include "file-search/builtin_pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdlib>

namespace tarnwick::search {

namespace {

// One match block per thread, big enough for any pattern (it only records
// the overall match).
pcre2_match_data* threadMatchData() {
  struct Holder {
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    ~Holder() { pcre2_match_data_free(data); }
  };
  thread_local Holder holder;
  return holder.data;
}

}  // namespace

void BuiltinPattern::Free::operator()(pcre2_code* code) const { pcre2_code_free(code); }

BuiltinPattern::BuiltinPattern(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                            PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY,
                            &error, &offset, nullptr));
  if (!code_) std::abort();
  pcre2_jit_compile(code_.get(), PCRE2_JIT_COMPLETE);  // Falls back to the interpreter.
}

bool BuiltinPattern::matches(std::string_view subject) const {
  return pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                     0, threadMatchData(), nullptr) >= 0;
}

}  // namespace tarnwick::search
