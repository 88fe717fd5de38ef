/*
 * Runs the tarnwick-search binary, whose path is fixed at compile time, as a child process
 * connected by three pipes whose parent ends are non-blocking. All reading goes through pump,
 * which polls standard output and standard error and appends whatever arrives to two buffers;
 * takeLine cuts complete lines off the output buffer. send, readLine, exitStatus and finish all
 * call pump while they wait, so the child cannot stall on a full output pipe. Once the child is
 * reaped, its exit status is cached in status_; the destructor kills and reaps it only when no
 * status is cached yet.
 */
#include "file-search/tests/search_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#ifndef TARNWICK_SEARCH_BINARY
#error "TARNWICK_SEARCH_BINARY must name the tarnwick-search binary"
#endif

// Passed to execve so the child gets the test process's environment.
extern char** environ;

namespace tarnwick::search::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Resetting to -1 lets closeInput and the destructor both call this without closing a descriptor
// twice; the other methods treat a negative descriptor as closed.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Clamped at 0 because a negative poll timeout would wait forever.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reports a failure between fork and exec on the child's standard error and
// ends the child. Only async-signal-safe calls are allowed here.
[[noreturn]] void childFailed(const char* what) {
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, what, strlen(what));
  // _exit skips exit handlers and the stdio buffers copied from the test process; 127 marks a
  // failure to start.
  _exit(127);
}

}  // namespace

SearchProcess::SearchProcess(const std::string& workingDir) {
  // A child that dies early must make send() fail, not kill the test.
  signal(SIGPIPE, SIG_IGN);

  // Close-on-exec everywhere, so that no child inherits the pipes of another
  // one (an inherited write end would keep that child's input open for ever).
  int in[2], out[2], err[2];
  // Each failed step closes the pipes created before it and leaves pid_ at -1, so started()
  // reports false.
  if (pipe2(in, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    close(in[0]);
    close(in[1]);
    return;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    return;
  }

  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls are made.
  const std::string binary = TARNWICK_SEARCH_BINARY;
  char* const argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  // A null dir keeps the child in the test's own working directory.
  const char* const dir = workingDir.empty() ? nullptr : workingDir.c_str();

  const pid_t pid = fork();
  if (pid == 0) {
    // dup2 makes copies without close-on-exec, so only standard input, output and error survive
    // the exec.
    if (dup2(in[0], STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0 ||
        dup2(err[1], STDERR_FILENO) < 0) {
      childFailed("tarnwick-search test: dup2 failed\n");
    }
    if (dir != nullptr && chdir(dir) != 0) childFailed("tarnwick-search test: chdir failed\n");
    execve(argv[0], argv, environ);
    childFailed("tarnwick-search test: execve failed\n");
  }
  // The parent drops the child's ends; if it kept out[1] open, the output would never reach its
  // end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  stdinFd_ = in[1];
  stdoutFd_ = out[0];
  stderrFd_ = err[0];
  // The descriptors are already stored, so closeFd releases them on a failed fork.
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    closeFd(stdinFd_);
    closeFd(stdoutFd_);
    closeFd(stderrFd_);
    return;
  }
  pid_ = pid;
  for (int fd : {stdinFd_, stdoutFd_, stderrFd_}) {
    // Non-blocking, so pump can read until EAGAIN and send can return while the pipe is full.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
}

SearchProcess::~SearchProcess() {
  closeFd(stdinFd_);
  // A child whose status is cached was already reaped, so its pid may belong to another process;
  // the loop retries waitpid on EINTR so the killed child is always reaped.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  closeFd(stdoutFd_);
  closeFd(stderrFd_);
}

bool SearchProcess::send(std::string_view bytes) {
  // A single deadline covers the whole send, however many partial writes it needs.
  const auto deadline = Clock::now() + kReadTimeout;
  while (!bytes.empty()) {
    if (stdinFd_ < 0) {
      ADD_FAILURE() << "the child's input is closed";
      return false;
    }
    const ssize_t n = write(stdinFd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // With SIGPIPE ignored, writing to a child that has ended fails here with EPIPE instead of
    // killing the test.
    if (n < 0 && errno != EAGAIN) {
      ADD_FAILURE() << "writing to the child: " << strerror(errno);
      return false;
    }
    // The pipe is full: the child is not reading. Keep its output flowing
    // meanwhile so that it cannot stall on a full output pipe.
    pollfd p{stdinFd_, POLLOUT, 0};
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the child did not read its input within " << kReadTimeout.count() << " ms";
      return false;
    }
    // Waits up to 10 ms for room in the pipe; if none comes, drains the output once without
    // waiting.
    if (poll(&p, 1, 10) == 0) pump(std::chrono::milliseconds(0));
  }
  return true;
}

void SearchProcess::closeInput() { closeFd(stdinFd_); }

bool SearchProcess::pump(std::chrono::milliseconds timeout) {
  pollfd fds[2];
  int count = 0;
  // Only pipes that have not ended are polled, so at most two entries are used.
  if (!stdoutEnded_ && stdoutFd_ >= 0) fds[count++] = {stdoutFd_, POLLIN, 0};
  if (!stderrEnded_ && stderrFd_ >= 0) fds[count++] = {stderrFd_, POLLIN, 0};
  if (count == 0) return false;
  const int ready = poll(fds, static_cast<nfds_t>(count), static_cast<int>(timeout.count()));
  // A timeout or a poll error still counts as "more may come".
  if (ready <= 0) return true;
  char buffer[65536];
  for (int i = 0; i < count; ++i) {
    // Hang-up shows in revents too; the read then returns 0 and marks that pipe ended.
    if (fds[i].revents == 0) continue;
    const bool isStdout = fds[i].fd == stdoutFd_;
    for (;;) {
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (isStdout ? stdoutBuffer_ : stderr_).append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // End of file, or any error other than EAGAIN, marks the pipe ended so it is not polled
      // again.
      if (n == 0 || errno != EAGAIN) (isStdout ? stdoutEnded_ : stderrEnded_) = true;
      break;
    }
  }
  return true;
}

std::optional<std::string> SearchProcess::takeLine() {
  // A trailing piece without a line feed stays buffered until more output or finish collects it.
  const size_t feed = stdoutBuffer_.find('\n');
  if (feed == std::string::npos) return std::nullopt;
  std::string line = stdoutBuffer_.substr(0, feed);
  stdoutBuffer_.erase(0, feed + 1);
  return line;
}

std::optional<std::string> SearchProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto line = takeLine()) return line;
    // Checked after takeLine, so lines already buffered are still returned once the output has
    // ended.
    if (stdoutEnded_) return std::nullopt;
    const int left = remainingMs(deadline);
    if (!pump(std::chrono::milliseconds(left))) return std::nullopt;
    // With a zero timeout this still polls once and then takes a line if one arrived.
    if (left == 0) return takeLine();  // One last look once the time is up.
  }
}

std::optional<nlohmann::json> SearchProcess::readResponse(std::chrono::milliseconds timeout) {
  const std::optional<std::string> line = readLine(timeout);
  if (!line) {
    ADD_FAILURE() << (outputEnded() ? "the output ended" : "no response within timeout")
                  << " while a response was expected";
    return std::nullopt;
  }
  // Kept before parsing, so a line that fails to parse is still available through lastLine.
  lastLine_ = *line;
  try {
    return nlohmann::json::parse(*line);
  } catch (const nlohmann::json::exception& e) {
    ADD_FAILURE() << "response is not JSON (" << e.what() << "): " << *line;
    return std::nullopt;
  }
}

std::vector<std::string> SearchProcess::linesBeforeSentinel(int64_t sentinelId) {
  std::vector<std::string> others;
  // Two rounds: a stray answer that raced the first sentinel shows up before
  // the second one.
  for (const int64_t id : {sentinelId, sentinelId + 1}) {
    // Matching is by id and exact error text, so a response with the same id but another error
    // lands in the returned list.
    if (!sendRequest({{"id", id}, {"op", "names"}, {"root", kMissingRoot}, {"query", "x"}})) {
      return others;
    }
    for (;;) {
      const std::optional<std::string> line = readLine();
      if (!line) {
        ADD_FAILURE() << "no response to the sentinel request " << id;
        return others;
      }
      // Parsing without exceptions makes non-JSON lines fail is_object, so they are kept as other
      // lines.
      const nlohmann::json parsed = nlohmann::json::parse(*line, nullptr, false);
      if (parsed.is_object() && parsed.value("id", int64_t{-1}) == id &&
          parsed.value("error", std::string()) == "not a folder: " + std::string(kMissingRoot)) {
        break;
      }
      others.push_back(*line);
    }
  }
  return others;
}

std::optional<int> SearchProcess::exitStatus(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  if (pid_ <= 0) {
    ADD_FAILURE() << "the child was never started";
    return std::nullopt;
  }
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // For example, a child ended by SIGKILL (signal 9) gives 137; the value is cached for later
      // calls and for the destructor.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (done < 0 && errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << strerror(errno);
      return std::nullopt;
    }
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the child did not exit within " << timeout.count() << " ms";
      return std::nullopt;
    }
    // Keep the pipes drained while waiting; this also paces the loop.
    if (!pump(std::chrono::milliseconds(10))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

SearchProcess::Finish SearchProcess::finish(std::chrono::milliseconds timeout) {
  closeInput();
  Finish result;
  const auto deadline = Clock::now() + timeout;
  while (!stdoutEnded_ && Clock::now() < deadline) {
    pump(std::chrono::milliseconds(remainingMs(deadline)));
  }
  if (!stdoutEnded_) ADD_FAILURE() << "the output did not end within " << timeout.count() << " ms";
  while (auto line = takeLine()) result.unreadLines.push_back(std::move(*line));
  if (!stdoutBuffer_.empty()) {
    result.unreadLines.push_back(stdoutBuffer_);  // A last line without its line feed.
    stdoutBuffer_.clear();
  }
  // Even if waiting for the output used up the deadline, waitpid still gets at least 1000 ms.
  result.status = exitStatus(std::chrono::milliseconds(std::max(remainingMs(deadline), 1000)));
  return result;
}

long processStatus(pid_t pid, std::string_view field) {
  // Lines look like "Threads:\t5"; the prefix test and the colon check keep "VmRSS" from matching
  // a longer field name that starts with it.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 &&
        line[field.size()] == ':') {
      // stol skips the leading whitespace and stops at " kB", so "VmRSS:\t  1234 kB" gives 1234.
      return std::stol(line.substr(field.size() + 1));
    }
  }
  // Also returned when the process's status file cannot be opened.
  return 0;
}

}  // namespace tarnwick::search::testing
