/*
 * Starts the scanner binary as a child process with pipes on its standard streams, feeds it input,
 * collects everything it writes, then waits for it and records its exit status, whether it timed
 * out and its peak memory. runScanner builds argv from the binary path followed by the test's
 * arguments, and envp from the setup's entries followed by the test's own environment. It then
 * runs one poll loop that writes standard input and reads both outputs until both output pipes
 * reach end of file or the minute runs out. ScannerRun's lines splits the collected output, and
 * events parses each line as JSON.
 */
#include "vision/tests/scanner_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace tarnwick::vision::testing {

namespace {

// Measured from just after the spawn; when it passes, the child is killed with SIGKILL and
// timedOut is set.
constexpr auto kTimeAllowed = std::chrono::seconds(60);

}  // namespace

// Splits at each line feed: "a\n\nb" gives "a", "", "b", while "a\n" gives only "a", and an empty
// out gives no lines.
std::vector<std::string> ScannerRun::lines() const {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < out.size()) {
    size_t feed = out.find('\n', start);
    if (feed == std::string::npos) feed = out.size();
    result.push_back(out.substr(start, feed - start));
    start = feed + 1;
  }
  return result;
}

std::vector<nlohmann::json> ScannerRun::events() const {
  std::vector<nlohmann::json> result;
  for (const std::string& line : lines()) {
    // With no callback and exceptions off, bad JSON yields a discarded value instead of throwing.
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_discarded()) {
      // The failure is recorded but the test goes on; the line is skipped, so the result can be
      // shorter than lines().
      ADD_FAILURE() << "not JSON: " << line;
      continue;
    }
    result.push_back(event);
  }
  return result;
}

// inputFile stays empty and outputClosed stays false, so standard input comes from the pipe and
// standard output is read.
ScannerRun runScanner(const std::vector<std::string>& arguments, std::string_view input,
                      const std::vector<std::string>& environment) {
  ScannerSetup setup;
  setup.input = input;
  setup.environment = environment;
  return runScanner(arguments, setup);
}

ScannerRun runScanner(const std::vector<std::string>& arguments, const ScannerSetup& setup) {
  const std::string_view input = setup.input;
  ScannerRun run;
  int in[2], out[2], err[2];
  // Every end is close-on-exec, so the child keeps only the ends dup2'd onto its standard streams.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (setup.inputFile.empty()) {
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, setup.inputFile.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<std::string> argv0{TARNWICK_VISION_BINARY};
  argv0.insert(argv0.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into argv0's strings, which must outlive posix_spawn.
  for (std::string& a : argv0) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = setup.environment;
  // The setup's entries come before the test's own variables in envp.
  for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, TARNWICK_VISION_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends, so reads on out[0] and err[0] see end of file once the
  // child's copies close.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "spawn: " << std::strerror(spawned);
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return run;
  }

  // Feed the input and drain both outputs at once, so no pipe fills up.
  signal(SIGPIPE, SIG_IGN);
  int toChild = in[1];
  // With empty input, standard input is closed at once and the child reads end of file
  // immediately.
  if (input.empty()) {
    close(toChild);
    toChild = -1;
  } else {
    // Non-blocking, so a write into a full pipe returns short instead of stalling the reads.
    fcntl(toChild, F_SETFL, O_NONBLOCK);
  }
  size_t fed = 0;
  int fromOut = out[0];
  if (setup.outputClosed) {
    close(fromOut);
    fromOut = -1;
  }
  int fromErr = err[0];
  const auto deadline = std::chrono::steady_clock::now() + kTimeAllowed;
  // Only the two outputs keep the loop going; unfinished input does not.
  while (fromOut >= 0 || fromErr >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // poll ignores entries with a negative fd, so closed streams drop out without rebuilding the
    // array.
    pollfd fds[3] = {{fromOut, POLLIN, 0}, {fromErr, POLLIN, 0}, {toChild, POLLOUT, 0}};
    if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // revents also reports POLLHUP, after which read returns 0 and the stream is closed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        (i == 0 ? fromOut : fromErr) = -1;
      }
    }
    if (toChild >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(toChild, input.data() + fed, input.size() - fed);
      if (n > 0) fed += static_cast<size_t>(n);
      // EAGAIN waits for the next POLLOUT; any other error, or all bytes written, closes standard
      // input so the child sees end of file.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == input.size()) {
        close(toChild);
        toChild = -1;
      }
    }
  }
  // After a timeout, any end still open is closed here.
  if (toChild >= 0) close(toChild);
  if (fromOut >= 0) close(fromOut);
  if (fromErr >= 0) close(fromErr);
  int status = 0;
  rusage usage{};
  // Blocks until the child is gone, including after SIGKILL, retrying when a signal interrupts the
  // wait.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // A child ended by a signal leaves exitStatus at -1.
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  // ru_maxrss comes from wait4's usage for this child, in kilobytes on Linux.
  run.peakKb = usage.ru_maxrss;
  return run;
}

}  // namespace tarnwick::vision::testing
