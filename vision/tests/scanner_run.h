// Runs tarnwick-vision once for an end-to-end test: arguments in, standard
// input bytes in, everything it wrote and its exit status out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::vision::testing {

struct ScannerRun {
  std::string out;        // Standard output, whole.
  std::string err;        // Standard error, whole (always empty).
  int exitStatus = -1;    // -1 when the scanner did not exit normally.
  bool timedOut = false;  // Killed after the time allowed.
  int64_t peakKb = 0;     // The most memory the scanner, or a child of it, held.

  // The lines of out, without their line feeds; a last line without one is
  // kept too.
  std::vector<std::string> lines() const;
  // Each line parsed as JSON; a line that does not parse is a test failure.
  std::vector<nlohmann::json> events() const;
};

// How the scanner is started.
struct ScannerSetup {
  std::string input;          // Fed to standard input, which is then closed...
  std::string inputFile;      // ...unless this names a file to be standard input instead.
  bool outputClosed = false;  // The reading end of standard output is closed at once.
  std::vector<std::string> environment;  // "NAME=value", added to the test's own.
};

// Runs the scanner with arguments (after the program's own name) as setup
// says, for at most a minute.
ScannerRun runScanner(const std::vector<std::string>& arguments, const ScannerSetup& setup);

// Runs the scanner with arguments, feeding input to its standard input and
// then closing it. environment entries ("NAME=value") are added to the
// test's own environment.
ScannerRun runScanner(const std::vector<std::string>& arguments, std::string_view input = "",
                      const std::vector<std::string>& environment = {});

}  // namespace tarnwick::vision::testing
