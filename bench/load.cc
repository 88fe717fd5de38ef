// The search service under overload, against the same greps one at a time.
//
//   load BINARY ROOT QUERY SMALL_ROOT [GREPS [BUDGET_MS]]
//
// 1. One grep of ROOT for QUERY at a time, five times: the time of one, so
//    the complete answers a second of a host that waits for each.
// 2. GREPS (2000) such greps sent at once, each with BUDGET_MS (60000): the
//    peak threads and memory of the service, how long a small request (a
//    grep of SMALL_ROOT) and a cancel take to be answered meanwhile, and the
//    complete (not truncated) answers a second until the last budget ends.
// 3. GREPS greps sent at once again, then the end of the input: how long
//    the service takes to exit.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "bench/service_pipe.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long statusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

std::string grep(int64_t id, const std::string& root, const std::string& query, int64_t budget) {
  return nlohmann::json(
             {{"id", id}, {"op", "grep"}, {"root", root}, {"query", query}, {"budgetMs", budget}})
      .dump();
}

// Peaks of the service's threads and memory, read every 10 ms.
class Sampler {
 public:
  explicit Sampler(pid_t pid)
      : thread_([this, pid] {
          while (!stop_) {
            threads_ = std::max(threads_.load(), statusField(pid, "Threads"));
            rss_ = std::max(rss_.load(), statusField(pid, "VmRSS"));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~Sampler() {
    stop_ = true;
    thread_.join();
  }
  long threads() const { return threads_; }
  long rssKiB() const { return rss_; }

 private:
  std::atomic<bool> stop_ = false;
  std::atomic<long> threads_ = 0;
  std::atomic<long> rss_ = 0;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: load BINARY ROOT QUERY SMALL_ROOT [GREPS [BUDGET_MS]]\n");
    return 2;
  }
  const char* binary = argv[1];
  const std::string root = argv[2], query = argv[3], smallRoot = argv[4];
  const int greps = argc > 5 ? std::atoi(argv[5]) : 2000;
  const int64_t budget = argc > 6 ? std::atoll(argv[6]) : 60000;

  // 1. One at a time.
  double alone = 0;
  {
    bench::Service service(binary);
    constexpr int kAlone = 5;
    for (int i = 0; i < kAlone; ++i) {
      const auto start = Clock::now();
      service.send(grep(i, root, query, budget));
      const nlohmann::json r = nlohmann::json::parse(service.readLine());
      alone += msSince(start) / kAlone;
      if (r.at("truncated").get<bool>()) std::printf("note: a grep alone was cut short\n");
    }
    service.finish();
  }
  std::printf("one grep at a time: %.0f ms each, %.2f complete answers a second\n", alone,
              1000 / alone);

  // 2. All at once.
  {
    bench::Service service(binary);
    Sampler sampler(service.pid());
    std::string lines;
    for (int id = 1; id <= greps; ++id) lines += grep(id, root, query, budget) + "\n";
    const auto start = Clock::now();
    service.send(lines);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int answered = 0, complete = 0;
    double lastComplete = 0;
    // Reads one response, counting it; its id.
    auto readOne = [&] {
      const nlohmann::json r = nlohmann::json::parse(service.readLine());
      ++answered;
      if (!r.at("truncated").get<bool>()) {
        ++complete;
        lastComplete = msSince(start);
      }
      return r.at("id").get<int64_t>();
    };
    // Reads until the response for id; how long that took.
    auto waitFor = [&](int64_t id) {
      const auto asked = Clock::now();
      while (readOne() != id) {
      }
      return msSince(asked);
    };
    service.send(grep(greps + 1, smallRoot, query, budget));
    const double small = waitFor(greps + 1);
    service.send(nlohmann::json({{"op", "cancel"}, {"target", greps}}).dump());
    const double cancel = waitFor(greps);
    while (answered < greps + 1) readOne();
    const double all = msSince(start);
    service.finish();
    std::printf(
        "%d greps at once: peak threads %ld, peak memory %ld MiB; a small request answered in "
        "%.0f ms, a cancel in %.0f ms; %d complete answers (the last after %.1f s), all answered "
        "after %.1f s: %.2f complete answers a second, %.0f%% of one at a time\n",
        greps, sampler.threads(), sampler.rssKiB() / 1024, small, cancel, complete - 1,
        lastComplete / 1000, all / 1000, (complete - 1) / (lastComplete / 1000),
        100 * (complete - 1) / (lastComplete / 1000) / (1000 / alone));
  }

  // 3. The end of the input with searches in flight.
  {
    bench::Service service(binary);
    std::string lines;
    for (int id = 1; id <= greps; ++id) lines += grep(id, root, query, budget) + "\n";
    service.send(lines);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto end = Clock::now();
    service.finish();
    std::printf("end of input with %d greps in flight: exit after %.0f ms\n", greps, msSince(end));
  }
}
