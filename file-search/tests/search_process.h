// A running tarnwick-search for end-to-end tests: the binary is started as a
// child process with pipes on its standard input, output and error, so a test
// can write request lines (any bytes) and read the response lines back.
//
// Every read waits at most the given timeout and then gives up, so a test
// that expects a line which never comes fails instead of hanging. The child is
// killed and reaped when the object goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::search::testing {

// Long enough for any search the tests start, even on a loaded machine.
inline constexpr std::chrono::milliseconds kReadTimeout{20'000};

// A root that no test creates: requests for it are answered at once with
// "not a folder: ".
inline constexpr std::string_view kMissingRoot = "/nonexistent/tarnwick-e2e";

class SearchProcess {
 public:
  // Starts the binary in workingDir (the test's own working folder when
  // empty). Failing to start it is a test failure; see started().
  explicit SearchProcess(const std::string& workingDir = "");
  ~SearchProcess();

  SearchProcess(const SearchProcess&) = delete;
  SearchProcess& operator=(const SearchProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes bytes to the child's standard input exactly as given: no line
  // feed is added. Returns false (after recording a test failure) when the
  // bytes could not all be written within kReadTimeout.
  bool send(std::string_view bytes);
  // Writes the line and one line feed.
  bool sendLine(std::string_view line) { return send(std::string(line) + "\n"); }
  // Writes the request in compact JSON and one line feed.
  bool sendRequest(const nlohmann::json& request) { return sendLine(request.dump()); }

  // Ends the child's standard input.
  void closeInput();

  // The next line of standard output without its line feed, or nothing when
  // none is complete within timeout or the output has ended.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = kReadTimeout);

  // The next line parsed as JSON. Records a test failure and returns nothing
  // when no line comes within timeout or the line is not JSON.
  std::optional<nlohmann::json> readResponse(std::chrono::milliseconds timeout = kReadTimeout);

  // The raw text of the line that readResponse returned last.
  const std::string& lastLine() const { return lastLine_; }

  // True once the child's standard output has ended and every line has been
  // read.
  bool outputEnded() const { return stdoutEnded_ && stdoutBuffer_.empty(); }

  // Sends a request that is answered at once (its root does not exist) and
  // reads up to its response, twice over with two ids derived from
  // sentinelId. Returns every other line that came in between: an empty list
  // shows that nothing sent before the call was answered. Lines that never
  // end the wait (no sentinel response within kReadTimeout) are reported as
  // a test failure.
  std::vector<std::string> linesBeforeSentinel(int64_t sentinelId);

  // Waits for the child to end and returns its exit status, or 128 plus the
  // signal number when a signal ended it. Records a test failure and returns
  // nothing when it is still running after timeout. Output that arrives
  // meanwhile is kept for readLine.
  std::optional<int> exitStatus(std::chrono::milliseconds timeout = kReadTimeout);

  // Closes the input, reads the output to its end and waits for the exit.
  // Returns the lines that were still unread and the exit status.
  struct Finish {
    std::vector<std::string> unreadLines;
    std::optional<int> status;
  };
  Finish finish(std::chrono::milliseconds timeout = kReadTimeout);

  // Everything the child wrote to standard error so far.
  const std::string& errorOutput() const { return stderr_; }

 private:
  // Waits up to timeout for output on either pipe and appends what comes.
  // Returns false when nothing can come any more (both pipes ended).
  bool pump(std::chrono::milliseconds timeout);
  std::optional<std::string> takeLine();

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  bool stdoutEnded_ = false;
  bool stderrEnded_ = false;
  std::optional<int> status_;
  std::string stdoutBuffer_;
  std::string stderr_;
  std::string lastLine_;
};

// A field of /proc/PID/status as a number ("Threads", or "VmRSS" and "VmHWM"
// in KiB); 0 when it cannot be read.
long processStatus(pid_t pid, std::string_view field);

}  // namespace tarnwick::search::testing
