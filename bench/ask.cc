// Drives one tarnwick-search process for the benchmarks.
//
//   ask BINARY REQUEST            reads the response line, prints its size
//   ask BINARY REQUEST --paths    prints the path of each entry, one per line
//   ask BINARY REQUEST --matched  the same for the entries with matched lines
//   ask BINARY REQUEST --repeat N sends the request N times, one after the
//                                 other, and prints the median and 99th
//                                 percentile time to the response
//
// Every form ends with the peak memory of the service on standard error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/service_pipe.h"

using bench::Service;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ask BINARY REQUEST [--paths | --matched | --repeat N]\n");
    return 2;
  }
  const std::string mode = argc > 3 ? argv[3] : "";
  Service service(argv[1]);
  if (mode == "--repeat") {
    const int n = argc > 4 ? std::atoi(argv[4]) : 1000;
    std::vector<double> micros;
    for (int i = 0; i < n; ++i) {
      const auto start = std::chrono::steady_clock::now();
      service.send(argv[2]);
      service.readLine();
      micros.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%d requests: median %.0f us, p99 %.0f us\n", n, micros[micros.size() / 2],
                micros[micros.size() * 99 / 100]);
  } else {
    service.send(argv[2]);
    const std::string line = service.readLine();
    if (mode == "--paths" || mode == "--matched") {
      const nlohmann::json response = nlohmann::json::parse(line);
      for (const auto& e : response.at("entries")) {
        if (mode == "--matched" && !e.contains("matches")) continue;
        std::printf("%s\n", e.at("path").get<std::string>().c_str());
      }
    } else {
      // The host's reading of the line is the work measured; passing it on
      // would only add a copy through another pipe.
      std::printf("response of %zu bytes\n", line.size() + 1);
    }
  }
  std::fprintf(stderr, "peak memory of the service: %ld KiB\n", service.finish());
}
