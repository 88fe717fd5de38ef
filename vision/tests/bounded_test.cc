#include "vision/bounded.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vision/output.h"

namespace tarnwick::vision {
namespace {

// Runs runTasks with standard output caught: what was written, and the
// tasks given to exceeded.
struct Outcome {
  std::string written;
  std::vector<size_t> exceeded;
};

Outcome run(size_t count, const TaskBounds& bounds, const std::function<void(size_t)>& task) {
  Outcome outcome;
  std::fflush(stdout);
  FILE* caught = std::tmpfile();
  const int saved = dup(STDOUT_FILENO);
  dup2(fileno(caught), STDOUT_FILENO);
  runTasks(count, bounds, task, [&](size_t i) { outcome.exceeded.push_back(i); });
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::rewind(caught);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, caught)) > 0;) {
    outcome.written.append(buffer, n);
  }
  std::fclose(caught);
  return outcome;
}

constexpr TaskBounds kBounds{.memoryBytes = 64 << 20, .firstStepSeconds = 1, .cpuSeconds = 2};

void say(size_t i) { emitLines("task " + std::to_string(i) + "\n"); }

// Spins on the processor until the child is ended.
[[noreturn]] void spin() {
  for (;;) asm volatile("");
}

// In a child: the tasks it has done. Always 0 here.
size_t doneInThisChild = 0;

TEST(RunTasks, WritesEachTasksOutputInOrder) {
  const Outcome outcome = run(3, kBounds, [](size_t i) { say(i); });
  EXPECT_EQ(outcome.written, "task 0\ntask 1\ntask 2\n");
  EXPECT_TRUE(outcome.exceeded.empty());
}

// A task that spins in its first step, or past the whole task's time, is
// ended; its output is dropped and the tasks after it go on.
TEST(RunTasks, TasksPastTheirTimeAreEnded) {
  const Outcome outcome = run(4, kBounds, [](size_t i) {
    if (i == 1) {
      emitLines("lost\n");
      spin();
    }
    if (i == 2) {
      endFirstStep();
      spin();
    }
    say(i);
  });
  EXPECT_EQ(outcome.written, "task 0\ntask 3\n");
  EXPECT_EQ(outcome.exceeded, (std::vector<size_t>{1, 2}));
}

// A task that dies after others in its child is tried again in a fresh
// child; one that dies there too is given up.
TEST(RunTasks, TasksThatDieAreTriedAgainAlone) {
  const Outcome outcome = run(4, kBounds, [](size_t i) {
    if (i == 1 && doneInThisChild > 0) std::abort();  // Only after others.
    if (i == 2) std::abort();                         // Always.
    say(i);
    ++doneInThisChild;
  });
  EXPECT_EQ(outcome.written, "task 0\ntask 1\ntask 3\n");
  EXPECT_EQ(outcome.exceeded, (std::vector<size_t>{2}));
}

#if !defined(__SANITIZE_ADDRESS__)
// Memory past the bound cannot be had: the task ends with it.
TEST(RunTasks, TasksPastTheirMemoryAreEnded) {
  const Outcome outcome = run(2, kBounds, [](size_t i) {
    if (i == 0) {
      std::vector<char> big(size_t{256} << 20, 1);
      emitLines(std::string(1, big.back()));
    }
    say(i);
  });
  EXPECT_EQ(outcome.written, "task 1\n");
  EXPECT_EQ(outcome.exceeded, (std::vector<size_t>{0}));
}
#endif

}  // namespace
}  // namespace tarnwick::vision
