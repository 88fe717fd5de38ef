// Drives one tarnwick-search process for the benchmarks.
//
//   ask BINARY REQUEST            reads the response line, prints its size
//   ask BINARY REQUEST --paths    prints the path of each entry, one per line
//   ask BINARY REQUEST --matched  the same for the entries with matched lines
//   ask BINARY REQUEST --repeat N sends the request N times, one after the
//                                 other, and prints the median and 99th
//                                 percentile time to the response
//
// Every form ends with the peak memory of the service on standard error.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

extern char** environ;

namespace {

[[noreturn]] void fail(const char* what) {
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ask BINARY REQUEST [--paths | --matched | --repeat N]\n");
    return 2;
  }
  const std::string mode = argc > 3 ? argv[3] : "";
  Service service(argv[1]);
  if (mode == "--repeat") {
    const int n = argc > 4 ? std::atoi(argv[4]) : 1000;
    std::vector<double> micros;
    for (int i = 0; i < n; ++i) {
      const auto start = std::chrono::steady_clock::now();
      service.send(argv[2]);
      service.readLine();
      micros.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%d requests: median %.0f us, p99 %.0f us\n", n, micros[micros.size() / 2],
                micros[micros.size() * 99 / 100]);
  } else {
    service.send(argv[2]);
    const std::string line = service.readLine();
    if (mode == "--paths" || mode == "--matched") {
      const nlohmann::json response = nlohmann::json::parse(line);
      for (const auto& e : response.at("entries")) {
        if (mode == "--matched" && !e.contains("matches")) continue;
        std::printf("%s\n", e.at("path").get<std::string>().c_str());
      }
    } else {
      // The host's reading of the line is the work measured; passing it on
      // would only add a copy through another pipe.
      std::printf("response of %zu bytes\n", line.size() + 1);
    }
  }
  std::fprintf(stderr, "peak memory of the service: %ld KiB\n", service.finish());
}
