// tarnwick-vision: a one-shot scanner. The host starts it with a command word
// ("scan-image" or "scan-pdf"), a path ("-" for standard input) and options;
// it writes JSON events, one per line, on standard output and ends with
// status 0 after a complete scan or 1 after an "error" event. Nothing is
// ever written to standard error.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "vision/analysis.h"
#include "vision/options.h"
#include "vision/output.h"
#include "vision/recognizer.h"
#include "vision/scan.h"
#include "vision/sensitive.h"

namespace {

constexpr std::string_view kUsage =
    "usage: tarnwick-vision (scan-image | scan-pdf) <path|-> [--words] [--fast] "
    "[--sensitive-only] [--languages ko-KR,en-US]";

// Libraries that print diagnostics get nowhere to print them.
void silenceStandardError() {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) {
    close(STDERR_FILENO);
    return;
  }
  dup2(null, STDERR_FILENO);
  if (null != STDERR_FILENO) close(null);
}

// The process's arguments as UTF-8 texts: each byte that is not part of
// well-formed UTF-8 becomes U+FFFD.
std::vector<std::string> argumentsOf(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(tarnwick::utf8::repair(argv[i]));
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnwick::vision;
  limitRecognizerThreads(argv);
  silenceStandardError();
  // A host that stops reading ends the scan at the next write (see emit),
  // not through a signal.
  signal(SIGPIPE, SIG_IGN);
  // The detection rules, the data detector and the word expression are built
  // once, before the command word is read.
  buildDetection();
  buildWordRegex();

  const std::vector<std::string> arguments = argumentsOf(argc, argv);
  const std::string command = arguments.size() > 1 ? arguments[1] : std::string();
  const std::vector<std::string> options(arguments.begin() + std::min<size_t>(2, arguments.size()),
                                         arguments.end());
  if (command == "scan-image") {
    scanImage(parseOptions(options));
  } else if (command == "scan-pdf") {
    scanPdf(parseOptions(options));
  } else {
    fail(kUsage);
  }
  return 0;
}
