#include "vision/bounded.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vision/output.h"

namespace tarnwick::vision {

namespace {

using Clock = std::chrono::steady_clock;

// Ends each task's output on the pipe; no JSON line holds it.
constexpr char kTaskEnd = '\0';

// In a child: the bounds of its tasks, and the processor time at which the
// current task began. Unset elsewhere.
const TaskBounds* childBounds = nullptr;
double taskStart = 0;

// The size of this process's address space in bytes; 0 when it is unknown.
uint64_t addressSpaceBytes() {
  FILE* statm = std::fopen("/proc/self/statm", "re");
  if (statm == nullptr) return 0;
  unsigned long pages = 0;
  const bool read = std::fscanf(statm, "%lu", &pages) == 1;
  std::fclose(statm);
  return read ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process gets SIGXCPU, which ends it, once it has used `total` seconds
// of processor time in all.
void endAtProcessorSeconds(double total) {
  rlimit limit{};
  if (getrlimit(RLIMIT_CPU, &limit) != 0) return;
  limit.rlim_cur = static_cast<rlim_t>(std::ceil(total));
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
  }
  setrlimit(RLIMIT_CPU, &limit);
}

// The child's side: bounds set, standard output on the pipe, then the tasks
// from first on, each followed by kTaskEnd.
[[noreturn]] void runChild(const TaskBounds& bounds, pid_t parent, uint64_t heldBytes, int out,
                           size_t first, size_t count, const std::function<void(size_t)>& task) {
#ifdef __linux__
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) std::_Exit(2);  // The scanner ended before the line above.
#else
  (void)parent;
#endif
  if (dup2(out, STDOUT_FILENO) < 0) std::_Exit(2);
  close(out);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  // Past the limit an allocation fails: the libraries then give up on the
  // picture or abort, and either way the task ends.
  if (heldBytes != 0) {
    const auto most = static_cast<rlim_t>(heldBytes + bounds.memoryBytes);
    const rlimit memory{most, most};
    setrlimit(RLIMIT_AS, &memory);
  }
  childBounds = &bounds;
  for (size_t i = first; i < count; ++i) {
    taskStart = processorSeconds();
    endAtProcessorSeconds(taskStart + bounds.firstStepSeconds);
    try {
      task(i);
    } catch (...) {
      std::_Exit(2);  // Out of memory, most likely: the task exceeded its bounds.
    }
    emitLines(std::string_view(&kTaskEnd, 1));
  }
  std::_Exit(0);
}

// Reads the child's pipe until its end, writing each task's output once its
// kTaskEnd arrives; every task has its own deadline. Counts the tasks done
// into done; false when a deadline passed first. What is left of an
// unfinished task stays in pending.
bool relayTasks(int fd, int taskSeconds, size_t& done, std::string& pending) {
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(taskSeconds);
  char buffer[65536];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd readable{fd, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find(kTaskEnd)) != std::string::npos;) {
      emitLines(std::string_view(pending).substr(0, end));
      pending.erase(0, end + 1);
      ++done;
      deadline = Clock::now() + std::chrono::seconds(taskSeconds);
    }
  }
}

}  // namespace

void runTasks(size_t count, const TaskBounds& bounds, const std::function<void(size_t)>& task,
              const std::function<void(size_t)>& exceeded) {
  size_t next = 0;
  while (next < count) {
    // A task whose child cannot start cannot be done safely.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      exceeded(next++);
      continue;
    }
    const uint64_t heldBytes = addressSpaceBytes();
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
      close(ends[0]);
      runChild(bounds, parent, heldBytes, ends[1], next, count, task);
    }
    close(ends[1]);
    if (child < 0) {
      close(ends[0]);
      exceeded(next++);
      continue;
    }

    size_t done = 0;
    std::string pending;
    const bool ended = relayTasks(ends[0], bounds.cpuSeconds + kSpareWallSeconds, done, pending);
    close(ends[0]);
    if (!ended) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    next += done;
    // A task that ended through fail left its "error" event, a whole line.
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 1 && !pending.empty() &&
        pending.back() == '\n') {
      emitLines(pending);
      std::_Exit(1);
    }
    if (next < count && done == 0) exceeded(next++);
  }
}

void endFirstStep() {
  if (childBounds != nullptr) endAtProcessorSeconds(taskStart + childBounds->cpuSeconds);
}

}  // namespace tarnwick::vision
