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
#include <cstdio>
#include <cstdlib>

namespace tarnwick::vision {

namespace {

// In a bounded child: its whole processor time. 0 elsewhere.
rlim_t runSeconds = 0;

// The size of this process's address space in bytes; 0 when it is unknown.
uint64_t addressSpaceBytes() {
  FILE* statm = std::fopen("/proc/self/statm", "re");
  if (statm == nullptr) return 0;
  unsigned long pages = 0;
  const bool read = std::fscanf(statm, "%lu", &pages) == 1;
  std::fclose(statm);
  return read ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

void setLimit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit limit{soft, hard};
  setrlimit(resource, &limit);
}

// The child's side: bounds set, standard output on the pipe, then the work.
[[noreturn]] void runChild(const Bounds& bounds, pid_t parent, uint64_t heldBytes, int out,
                           const std::function<void()>& work) {
#ifdef __linux__
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) std::_Exit(2);  // The scanner ended before the line above.
#else
  (void)parent;
#endif
  if (dup2(out, STDOUT_FILENO) < 0) std::_Exit(2);
  close(out);
  setLimit(RLIMIT_CORE, 0, 0);
  // SIGXCPU at the soft limit; SIGKILL a second past the whole run's time.
  runSeconds = static_cast<rlim_t>(bounds.cpuSeconds);
  setLimit(RLIMIT_CPU, static_cast<rlim_t>(bounds.firstStepSeconds), runSeconds + 1);
  // Under the limit, an allocation past it fails: the libraries then either
  // give up on the picture or abort, and either way the child ends.
  if (heldBytes != 0) {
    const auto most = static_cast<rlim_t>(heldBytes + bounds.memoryBytes);
    setLimit(RLIMIT_AS, most, most);
  }
  work();
  std::_Exit(0);
}

// Everything readable from fd until its end or deadline; false when the
// deadline came first.
bool readUntil(int fd, std::chrono::steady_clock::time_point deadline, std::string& output) {
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd readable{fd, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR && errno != EAGAIN) {
      return false;
    }
  }
}

}  // namespace

BoundedRun runBounded(const Bounds& bounds, const std::function<void()>& work) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(bounds.cpuSeconds + kSpareWallSeconds);
  const uint64_t heldBytes = addressSpaceBytes();
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    runChild(bounds, parent, heldBytes, pipeEnds[1], work);
  }
  close(pipeEnds[1]);
  if (child < 0) {
    close(pipeEnds[0]);
    return {};
  }

  BoundedRun run;
  const bool whole = readUntil(pipeEnds[0], deadline, run.output);
  close(pipeEnds[0]);
  if (!whole) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  if (whole && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run.ending = BoundedRun::Ending::finished;
  } else if (whole && WIFEXITED(status) && WEXITSTATUS(status) == 1) {
    run.ending = BoundedRun::Ending::failed;
  } else {
    return {};
  }
  return run;
}

void endFirstStep() {
  if (runSeconds != 0) setLimit(RLIMIT_CPU, runSeconds, runSeconds + 1);
}

}  // namespace tarnwick::vision
