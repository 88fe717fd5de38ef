// One tarnwick-search process driven through pipes, for the benchmarks: the
// host's side of the protocol.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace bench {

[[noreturn]] inline void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

class Service {
 public:
  explicit Service(const char* binary) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(binary), nullptr};
    if (posix_spawn(&pid_, binary, &actions, nullptr, argv, environ) != 0) fail("spawn");
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    toService_ = in[1];
    fromService_ = out[0];
  }

  void send(const std::string& line) {
    const std::string data = line + "\n";
    for (size_t done = 0; done < data.size();) {
      const ssize_t n = write(toService_, data.data() + done, data.size() - done);
      if (n <= 0) fail("write");
      done += static_cast<size_t>(n);
    }
  }

  std::string readLine() {
    // Only the bytes read since the last look are searched for the line
    // feed: a response of megabytes arrives in many reads.
    for (size_t searched = 0;;) {
      if (const size_t feed = pending_.find('\n', searched); feed != std::string::npos) {
        std::string line = pending_.substr(0, feed);
        pending_.erase(0, feed + 1);
        return line;
      }
      searched = pending_.size();
      // Read straight into the string's spare room, which doubles as needed.
      constexpr size_t kReadBytes = 1 << 20;
      pending_.resize(searched + kReadBytes);
      const ssize_t n = read(fromService_, pending_.data() + searched, kReadBytes);
      if (n <= 0) fail("read");
      pending_.resize(searched + static_cast<size_t>(n));
    }
  }

  pid_t pid() const { return pid_; }

  // Closes the service's input, waits for it and returns its peak memory in KiB.
  long finish() {
    close(toService_);
    int status = 0;
    struct rusage usage {};
    wait4(pid_, &status, 0, &usage);
    return usage.ru_maxrss;
  }

 private:
  pid_t pid_ = 0;
  int toService_ = -1;
  int fromService_ = -1;
  std::string pending_;
};

}  // namespace bench
