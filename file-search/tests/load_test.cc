// The service under load: a thousand requests in flight on one process, half
// of them cancelled, and a tree that changes while it is searched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "file-search/tests/fixture_tree.h"
#include "file-search/tests/search_process.h"

namespace tarnwick::search::testing {
namespace {

constexpr auto kWholeRun = std::chrono::seconds(240);

// A field of /proc/PID/status ("Threads", "VmRSS" in KiB, ...).
long statusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

// A tree of folders × files, every third file holding "needle".
void fill(FixtureTree& tree, int folders, int files) {
  for (int f = 0; f < folders; ++f) {
    for (int i = 0; i < files; ++i) {
      tree.file("d" + std::to_string(f) + "/file" + std::to_string(i) + ".txt",
                std::string(i % 3 == 0 ? "a needle here\n" : "nothing\n") +
                    std::string(static_cast<size_t>(200 + 37 * i), 'x') + "\n");
    }
  }
}

bool wellFormed(const nlohmann::json& r) {
  return r.is_object() && r.contains("id") && r["id"].is_number_integer() &&
         r.contains("entries") && r["entries"].is_array() && r.contains("truncated") &&
         r["truncated"].is_boolean();
}

TEST(Load, AThousandRequestsInFlightHalfOfThemCancelled) {
  FixtureTree tree("tarnwick-load");
  fill(tree, 40, 50);
  SearchProcess service;
  ASSERT_TRUE(service.started());
  constexpr int kRequests = 1000;
  for (int id = 1; id <= kRequests; ++id) {
    ASSERT_TRUE(service.sendRequest({{"id", id},
                                     {"op", id % 2 == 0 ? "names" : "grep"},
                                     {"root", tree.root()},
                                     {"query", id % 4 < 2 ? "needle" : "file1"},
                                     {"budgetMs", 60000}}));
  }
  for (int id = 1; id <= kRequests; id += 2) {
    ASSERT_TRUE(service.sendRequest({{"id", 0}, {"op", "cancel"}, {"target", id}}));
  }
  std::map<int64_t, int> answers;
  long peakRss = 0, peakThreads = 0;
  const auto deadline = std::chrono::steady_clock::now() + kWholeRun;
  while (static_cast<int>(answers.size()) < kRequests &&
         std::chrono::steady_clock::now() < deadline) {
    peakRss = std::max(peakRss, statusField(service.pid(), "VmRSS"));
    peakThreads = std::max(peakThreads, statusField(service.pid(), "Threads"));
    const std::optional<std::string> line = service.readLine(std::chrono::seconds(30));
    if (!line) break;
    const nlohmann::json response = nlohmann::json::parse(*line, nullptr, false);
    ASSERT_TRUE(wellFormed(response)) << "one whole response a line: " << *line;
    ++answers[response["id"].get<int64_t>()];
  }
  EXPECT_EQ(static_cast<int>(answers.size()), kRequests) << "every request answered";
  for (const auto& [id, count] : answers) EXPECT_EQ(count, 1) << "id " << id;
  const SearchProcess::Finish finish = service.finish();
  EXPECT_TRUE(finish.unreadLines.empty());
  EXPECT_EQ(finish.status, 0);
  EXPECT_LT(peakRss, 2L * 1024 * 1024) << "KiB";
  std::printf("load: %d requests, %zu answered, peak memory %ld KiB, peak threads %ld\n", kRequests,
              answers.size(), peakRss, peakThreads);
}

TEST(Load, ATreeThatChangesWhileItIsSearched) {
  FixtureTree tree("tarnwick-churn");
  fill(tree, 10, 40);
  SearchProcess service;
  ASSERT_TRUE(service.started());
  std::atomic<bool> stop = false;
  std::thread churn([&] {
    for (int round = 0; !stop; ++round) {
      const std::string d = tree.path("d" + std::to_string(round % 10));
      std::error_code ignored;
      std::filesystem::remove(d + "/file" + std::to_string(round % 40) + ".txt", ignored);
      std::ofstream(d + "/file" + std::to_string((round + 7) % 40) + ".txt",
                    std::ios::trunc);  // Truncated.
      std::ofstream(d + "/file" + std::to_string((round + 13) % 40) + ".txt", std::ios::app)
          << std::string(5000, 'y') << " needle\n";  // Grown.
      std::filesystem::rename(d, d + "-moved", ignored);
      std::filesystem::rename(d + "-moved", d, ignored);
    }
  });
  constexpr int kRequests = 200;
  for (int id = 1; id <= kRequests; ++id) {
    ASSERT_TRUE(service.sendRequest({{"id", id},
                                     {"op", id % 2 == 0 ? "names" : "grep"},
                                     {"root", tree.root()},
                                     {"query", "needle"}}));
  }
  int answered = 0;
  for (; answered < kRequests; ++answered) {
    const std::optional<nlohmann::json> response = service.readResponse();
    if (!response) break;
    ASSERT_TRUE(wellFormed(*response));
  }
  stop = true;
  churn.join();
  EXPECT_EQ(answered, kRequests);
  EXPECT_EQ(service.finish().status, 0);
}

}  // namespace
}  // namespace tarnwick::search::testing
