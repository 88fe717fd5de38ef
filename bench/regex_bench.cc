// Throughput of Regex::IsMatch over a 4 MiB buffer that holds no match: the
// cost of ruling a file out, which is what most files of a content search get.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "file-search/cregex/regex.h"

namespace {

using tarnwick::cregex::Compile;

// Source-code-like text: words, identifiers, punctuation and line feeds, with
// a sprinkling of Cyrillic and Greek, and none of the benchmarks' targets.
const std::string& corpus() {
  static const std::string text = [] {
    static constexpr const char* kWords[] = {
        "int",    "return", "const", "value",   "buffer", "std::string", "if",       "else",
        "for",    "while",  "count", "index",   "result", "error",       "(",        ")",
        "{",      "}",      ";",     "=",       "+",      "->",          "config",   "handler",
        "struct", "static", "void",  "nullptr", "unlock", "mutex_",      "значение", "λόγος"};
    std::mt19937 random(42);
    std::string out;
    out.reserve(4 << 20);
    size_t column = 0;
    while (out.size() < (4u << 20)) {
      const std::string word = kWords[random() % std::size(kWords)];
      out += word;
      column += word.size() + 1;
      if (column > 80) {
        out += '\n';
        column = 0;
      } else {
        out += ' ';
      }
    }
    out.resize(4 << 20);
    return out;
  }();
  return text;
}

void isMatch(benchmark::State& state, const char* pattern, uint32_t flags) {
  const auto compiled = Compile(pattern, flags);
  if (!compiled.regex) {
    state.SkipWithError(compiled.error.c_str());
    return;
  }
  const std::string& text = corpus();
  for (auto _ : state) {
    benchmark::DoNotOptimize(compiled.regex->IsMatch(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// 34: multi-line and Unicode; 35: the same, case-insensitive.
BENCHMARK_CAPTURE(isMatch, rare_literal, "zqxjv", 34);
BENCHMARK_CAPTURE(isMatch, case_insensitive_literal, "zqxjv", 35);
BENCHMARK_CAPTURE(isMatch, common_letters_literal, "handlers", 34);
BENCHMARK_CAPTURE(isMatch, common_letters_case_insensitive, "handlers", 35);
BENCHMARK_CAPTURE(isMatch, word_lock_call, R"(\w+_lock\()", 34);
BENCHMARK_CAPTURE(isMatch, hangul_run, R"(\p{Hangul}+)", 34);

}  // namespace

BENCHMARK_MAIN();
