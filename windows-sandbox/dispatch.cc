/*
 * Routes the first argument to one of six commands, and writes usage for an empty or unknown word.
 * Each command's failure becomes a single prefixed line on standard error. Command words match
 * exactly. Every status except a run's own comes from the constants: 0, 125 or 3.
 */
#include "windows-sandbox/dispatch.h"

namespace tarnwick::sandbox {

void usage(Output& out) {
  out.standardError(
      "usage:\n"
      "  tarnwick-sandbox run --cwd <dir> [--write <dir>]... [--read <dir>]... [--network "
      "none|all] -- <exe> [args]...\n"
      "  tarnwick-sandbox grant (--write|--read) <dir>\n"
      "  tarnwick-sandbox revoke <dir>\n"
      "  tarnwick-sandbox sid\n"
      "  tarnwick-sandbox loopback-status\n"
      "  tarnwick-sandbox setup-loopback\n");
}

std::string failureLine(std::string_view message) {
  return "tarnwick-sandbox: " + std::string(message) + "\n";
}

uint32_t dispatch(const std::vector<std::string>& arguments, Commands& commands, Output& out) {
  if (arguments.empty()) {
    usage(out);
    return kStatusFailure;
  }
  const std::string& command = arguments[0];
  // The command word is dropped, so each command sees only its own arguments; sid and the loopback
  // commands ignore theirs.
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  // The status of a command that only succeeds or fails.
  auto finish = [&](const Failure& failure) {
    if (!failure) return 0u;
    out.standardError(failureLine(*failure));
    return kStatusFailure;
  };
  if (command == "run") {
    const RunResult result = commands.run(rest);
    if (result.failure) out.standardError(failureLine(*result.failure));
    // The status is returned whether or not a failure line was written, so the run command alone
    // chooses it.
    return result.status;
  }
  if (command == "grant") return finish(commands.grant(rest));
  if (command == "revoke") return finish(commands.revoke(rest));
  if (command == "sid") {
    const SidResult result = commands.sid();
    if (result.failure) return finish(result.failure);
    out.standardOutput(result.sid + "\n");
    return 0;
  }
  if (command == "loopback-status") {
    const ExemptResult result = commands.loopbackExempt();
    if (result.failure) return finish(result.failure);
    // A successful check without an exemption is not a failure: it writes nothing and exits with
    // 3.
    return result.exempt ? 0 : kStatusNotExempt;
  }
  if (command == "setup-loopback") return finish(commands.setupLoopback());
  usage(out);
  return kStatusFailure;
}

}  // namespace tarnwick::sandbox
