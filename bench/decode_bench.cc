// Decoding request lines: the time must grow with the line's length, not
// faster. Lines hold n numbers that no field takes (each a fraction, which
// the decoder turns into 0.0) and one request around them.
#include <benchmark/benchmark.h>

#include <string>

#include "file-search/request.h"

namespace {

std::string lineOfNumbers(int64_t n) {
  std::string line = R"({"id":1,"op":"grep","root":"/","query":"x","pad":[)";
  for (int64_t i = 0; i < n; ++i) line += i == 0 ? "1.000000000000" : ",1.000000000000";
  return line + "]}";
}

void BM_DecodeNumbers(benchmark::State& state) {
  const std::string line = lineOfNumbers(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarnwick::search::decodeRequest(line));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_DecodeNumbers)
    ->Arg(100'000)
    ->Arg(400'000)
    ->Arg(1'600'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
