// The launcher's command words, usage text, failure line and exit statuses,
// over an interface to the commands so that the rules can be tested without
// Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::sandbox {

inline constexpr uint32_t kStatusFailure = 125;    // Usage, and failures before a run starts.
inline constexpr uint32_t kStatusRunFailed = 126;  // Failures once the confined process exists.
inline constexpr uint32_t kStatusNotExempt = 3;    // "loopback-status": no exemption.

// A command's failure: its message, or none.
using Failure = std::optional<std::string>;

// What a command returns along with its failure.
struct RunResult {
  uint32_t status = 0;  // Used whether or not there is a failure.
  Failure failure;
};
struct SidResult {
  std::string sid;
  Failure failure;
};
struct ExemptResult {
  bool exempt = false;
  Failure failure;
};

// The six commands, as the platform provides them.
class Commands {
 public:
  virtual ~Commands() = default;
  virtual RunResult run(const std::vector<std::string>& arguments) = 0;
  virtual Failure grant(const std::vector<std::string>& arguments) = 0;
  virtual Failure revoke(const std::vector<std::string>& arguments) = 0;
  virtual SidResult sid() = 0;
  virtual ExemptResult loopbackExempt() = 0;
  virtual Failure setupLoopback() = 0;
};

// Where the launcher's own output goes; each call is one write.
class Output {
 public:
  virtual ~Output() = default;
  virtual void standardOutput(std::string_view bytes) = 0;
  virtual void standardError(std::string_view bytes) = 0;
};

// Writes the seven-line usage text to standard error, in one write.
void usage(Output& out);

// The failure line of message: "tarnwick-sandbox: " + message + "\n".
std::string failureLine(std::string_view message);

// Runs the command that arguments (after the program's own name) name and
// returns the process's exit status.
uint32_t dispatch(const std::vector<std::string>& arguments, Commands& commands, Output& out);

}  // namespace tarnwick::sandbox
