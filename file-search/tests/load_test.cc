// The service under load: a thousand requests in flight on one process, half
// of them cancelled, and a tree that changes while it is searched.
#include <gtest/gtest.h>
#include <sys/stat.h>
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

// Caps the first test's wait for all answers, on top of the 30-second limit on each read.
constexpr auto kWholeRun = std::chrono::seconds(240);

// A tree of folders × files, every third file holding "needle".
void fill(FixtureTree& tree, int folders, int files) {
  // Builds folders × files files. Index i gets 200 + 37·i x's, so sizes differ, from 200 bytes up
  // to 2013 at i = 49. "needle" is in each file with i % 3 == 0, which is i = 0, 3, …, 48, or 17
  // of every 50.
  for (int f = 0; f < folders; ++f) {
    for (int i = 0; i < files; ++i) {
      tree.file("d" + std::to_string(f) + "/file" + std::to_string(i) + ".txt",
                std::string(i % 3 == 0 ? "a needle here\n" : "nothing\n") +
                    std::string(static_cast<size_t>(200 + 37 * i), 'x') + "\n");
    }
  }
}

// The shape every answer must have, whatever its content: an integer id, an entries array and a
// boolean truncated.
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
  // Even ids are names and odd ids are grep. id % 4 < 2 picks the query: id 1 greps and id 4 lists
  // names for "needle", while id 2 lists names and id 3 greps for "file1".
  for (int id = 1; id <= kRequests; ++id) {
    ASSERT_TRUE(service.sendRequest({{"id", id},
                                     {"op", id % 2 == 0 ? "names" : "grep"},
                                     {"root", tree.root()},
                                     {"query", id % 4 < 2 ? "needle" : "file1"},
                                     {"budgetMs", 60000}}));
  }
  // Cancels every odd id, so every grep, after all requests are queued. The cancels carry id 0 and
  // must draw no line of their own: an extra id would break the count at 447 or leave unread
  // lines.
  for (int id = 1; id <= kRequests; id += 2) {
    ASSERT_TRUE(service.sendRequest({{"id", 0}, {"op", "cancel"}, {"target", id}}));
  }
  std::map<int64_t, int> answers;
  long peakRss = 0, peakThreads = 0;
  // The loop ends when every id has an answer, when the deadline passes, or when one read waits 30
  // seconds for nothing.
  const auto deadline = std::chrono::steady_clock::now() + kWholeRun;
  while (static_cast<int>(answers.size()) < kRequests &&
         std::chrono::steady_clock::now() < deadline) {
    // Status is sampled once per line read, so the peaks are the highest samples seen, not true
    // maxima.
    peakRss = std::max(peakRss, processStatus(service.pid(), "VmRSS"));
    peakThreads = std::max(peakThreads, processStatus(service.pid(), "Threads"));
    const std::optional<std::string> line = service.readLine(std::chrono::seconds(30));
    if (!line) break;
    // With exceptions off, a line that is not JSON parses to a discarded value, which is no
    // object, so wellFormed rejects it.
    const nlohmann::json response = nlohmann::json::parse(*line, nullptr, false);
    ASSERT_TRUE(wellFormed(response)) << "one whole response a line: " << *line;
    // Counting per id, instead of just adding to a set, lets a second answer for one id show up in
    // the check below.
    ++answers[response["id"].get<int64_t>()];
  }
  EXPECT_EQ(static_cast<int>(answers.size()), kRequests) << "every request answered";
  for (const auto& [id, count] : answers) EXPECT_EQ(count, 1) << "id " << id;
  const SearchProcess::Finish finish = service.finish();
  EXPECT_TRUE(finish.unreadLines.empty());
  EXPECT_EQ(finish.status, 0);
  // 2 × 1024 × 1024 KiB is a 2 GiB ceiling.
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
  // Each round works on folder round % 10. It removes file round % 40, empties file (round + 7) %
  // 40 (creating it if it was gone) and appends a needle line to file (round + 13) % 40. It then
  // renames the folder away and back, so a walk can find a listed folder missing. Errors go to an
  // ignored error_code so the churn never throws.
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
  // Only the shape of each answer is checked, since the tree gives no stable content to expect.
  for (; answered < kRequests; ++answered) {
    const std::optional<nlohmann::json> response = service.readResponse();
    if (!response) break;
    ASSERT_TRUE(wellFormed(*response));
  }
  // Churn stops only after every answer is in, so it runs through the whole search.
  stop = true;
  churn.join();
  EXPECT_EQ(answered, kRequests);
  EXPECT_EQ(service.finish().status, 0);
}

// Two thousand greps of a large tree in flight, each with a minute's budget:
// the service keeps a bounded number of threads and bounded memory, still
// answers a small request and a cancel, and ends as soon as its input does.
// The figures go to standard output; ROBUSTNESS.md reports them.
TEST(Load, TwoThousandGrepsInFlightThenACancelAndTheEnd) {
  using Clock = std::chrono::steady_clock;
  // 100 folders of 50 files makes 5000 files, 1700 of them with "needle".
  FixtureTree tree("tarnwick-load-big");
  fill(tree, 100, 50);
  FixtureTree small("tarnwick-load-small");
  small.file("notes/needle.txt", "a needle\n");
  SearchProcess service;
  ASSERT_TRUE(service.started());
  constexpr int kGreps = 2000;
  // All 2000 lines go out in one send, so every grep is in flight before the first answer is read.
  std::string lines;
  for (int id = 1; id <= kGreps; ++id) {
    lines += nlohmann::json({{"id", id},
                             {"op", "grep"},
                             {"root", tree.root()},
                             {"query", "needle"},
                             {"budgetMs", 60000}})
                 .dump() +
             "\n";
  }
  ASSERT_TRUE(service.send(lines));
  long peakRss = 0, peakThreads = 0;
  auto sample = [&] {
    peakRss = std::max(peakRss, processStatus(service.pid(), "VmRSS"));
    peakThreads = std::max(peakThreads, processStatus(service.pid(), "Threads"));
  };
  // Reads responses until the one for id; how long that took, or none.
  std::map<int64_t, nlohmann::json> answers;
  // Reads lines, storing each answer by id, until the wanted id appears, and returns the time
  // taken in milliseconds. It gives nullopt when a read times out or a line is malformed. Answers
  // for other ids stay in answers, which later counts the greps answered before the end.
  auto answerOf = [&](int64_t id) -> std::optional<double> {
    const auto start = Clock::now();
    while (!answers.count(id)) {
      sample();
      const std::optional<std::string> line = service.readLine(std::chrono::seconds(30));
      if (!line) return std::nullopt;
      const nlohmann::json response = nlohmann::json::parse(*line, nullptr, false);
      EXPECT_TRUE(wellFormed(response)) << *line;
      if (!wellFormed(response)) return std::nullopt;
      EXPECT_FALSE(answers.count(response["id"].get<int64_t>())) << "answered twice: " << *line;
      answers[response["id"].get<int64_t>()] = response;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  // Twenty samples 50 ms apart give about a second of load before the small request.
  for (int i = 0; i < 20; ++i) {
    sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // 100001 lies above every grep id, so its answer cannot be confused with theirs.
  ASSERT_TRUE(service.sendRequest(
      {{"id", 100001}, {"op", "grep"}, {"root", small.root()}, {"query", "needle"}}));
  const std::optional<double> smallMs = answerOf(100001);
  ASSERT_TRUE(smallMs) << "a small request is answered under the load";
  // The small tree has one file holding "needle", hence one entry.
  EXPECT_EQ(answers[100001]["entries"].size(), 1u);
  EXPECT_EQ(answers[100001]["truncated"], false);

  // The cancel has no id of its own. It targets the last grep sent, whose answer must come back
  // marked truncated.
  ASSERT_TRUE(service.sendRequest({{"op", "cancel"}, {"target", kGreps}}));
  const std::optional<double> cancelMs = answerOf(kGreps);
  ASSERT_TRUE(cancelMs) << "a cancel takes effect under the load";
  EXPECT_EQ(answers[kGreps]["truncated"], true);
  sample();

  // exitMs measures how long the service takes to end once finish begins, while greps may still be
  // running.
  const auto end = Clock::now();
  const SearchProcess::Finish finish = service.finish();
  const double exitMs = std::chrono::duration<double, std::milli>(Clock::now() - end).count();
  EXPECT_EQ(finish.status, 0);
  // hardware_concurrency may return 0, and then the bound falls to 16 threads.
  const long processors = static_cast<long>(std::thread::hardware_concurrency());
  EXPECT_LE(peakThreads, 4 * processors + 16);
  EXPECT_LT(peakRss, 512L * 1024) << "KiB";
  // answers.size() - 1 leaves out the small request's answer; the cancelled grep is counted.
  std::printf(
      "load: %d greps in flight: peak threads %ld, peak memory %ld KiB; a small request answered "
      "in %.0f ms, a cancel in %.0f ms; %zu greps answered before the end of input; exit %.0f ms "
      "after it\n",
      kGreps, peakThreads, peakRss, *smallMs, *cancelMs, answers.size() - 1, exitMs);
}

// Files that turn into named pipes between the listing and the reading are
// passed over: no reader waits on one, and later searches are served.
TEST(Load, FilesThatTurnIntoNamedPipesHoldNothingUp) {
  FixtureTree tree("tarnwick-pipes");
  fill(tree, 20, 50);
  FixtureTree other("tarnwick-pipes-other");
  fill(other, 2, 10);
  SearchProcess service;
  ASSERT_TRUE(service.started());
  // The grep is queued before the files turn into pipes, so it may list a path as a file and then
  // open a pipe.
  ASSERT_TRUE(service.sendRequest({{"id", 1},
                                   {"op", "grep"},
                                   {"root", tree.root()},
                                   {"query", "needle"},
                                   {"budgetMs", 60000}}));
  for (int f = 0; f < 20; ++f) {
    for (int i = 0; i < 50; ++i) {
      const std::string path =
          tree.path("d" + std::to_string(f) + "/file" + std::to_string(i) + ".txt");
      unlink(path.c_str());
      // No one writes to these pipes, so an open or read that waited on one would never return.
      mkfifo(path.c_str(), 0600);
    }
  }
  const std::optional<nlohmann::json> first = service.readResponse();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->at("id"), 1);
  ASSERT_TRUE(service.sendRequest(
      {{"id", 2}, {"op", "grep"}, {"root", other.root()}, {"query", "needle"}}));
  const std::optional<nlohmann::json> second = service.readResponse();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->at("id"), 2);
  EXPECT_EQ(second->at("truncated"), false);
  // In each of 2 folders, files 0, 3, 6 and 9 of 10 hold "needle": 2 × 4 = 8 entries.
  EXPECT_EQ(second->at("entries").size(), 2u * 4u);  // Every third of ten files.
  EXPECT_EQ(service.finish().status, 0);
}

}  // namespace
}  // namespace tarnwick::search::testing
