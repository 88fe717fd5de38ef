// The launcher's "run" arguments: the input is the arguments, separated by
// zero bytes. Parsing gives usable options or a known message; quoting an
// argument gives one printable literal; and the child's command line splits
// back, by the standard Windows rules, into the arguments it was made of.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/arguments.h"

#include "common/utf8.h"
#include "windows-sandbox/command_line.h"
#include "windows-sandbox/quote.h"
#include "windows-sandbox/run_options.h"

namespace {

namespace sandbox = tarnwick::sandbox;

using tarnwick::fuzz::argumentsOf;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// line split as a Windows program's start-up code splits its command line.
// The program name runs to the first blank or tab, or, when it begins with a
// quote, to the next quote. After it, 2n backslashes before a quote give n
// and the quote begins or ends a quoted run, 2n+1 give n and a literal
// quote; other backslashes are literal; inside a quoted run two quotes
// give one literal quote; outside one, blanks and tabs end an argument.
std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  std::string program;
  if (!line.empty() && line[0] == '"') {
    const size_t close = line.find('"', 1);
    program = line.substr(1, close == std::string_view::npos ? close : close - 1);
    i = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && !isBlank(line[i])) program.push_back(line[i++]);
  }
  out.push_back(std::move(program));

  while (true) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) break;
    std::string argument;
    bool quoted = false;
    for (; i < line.size() && (quoted || !isBlank(line[i])); ++i) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument.push_back('"');
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          argument.push_back('"');
          ++i;
        } else {
          quoted = !quoted;
        }
        continue;
      }
      argument.append(backslashes, '\\');
      if (i == line.size() || (!quoted && isBlank(line[i]))) break;
      argument.push_back(line[i]);
    }
    out.push_back(std::move(argument));
  }
  return out;
}

bool isKnownFailure(std::string_view message) {
  for (const std::string_view known :
       {"--cwd is required", "nothing to run after --", "--network must be none or all",
        "--cwd needs a value", "--read needs a value", "--write needs a value",
        "--network needs a value"}) {
    if (message == known) return true;
  }
  return message.starts_with("unknown flag \"") && message.ends_with('"');
}

void checkParse(const std::vector<std::string>& arguments) {
  const sandbox::ParsedRun parsed = sandbox::parseRun(arguments);
  if (parsed.failure) {
    if (!isKnownFailure(*parsed.failure)) __builtin_trap();
    return;
  }
  const sandbox::runOptions& options = parsed.options;
  if (options.cwd.empty() || options.childArgs.empty()) __builtin_trap();
  if (options.network != "none" && options.network != "all") __builtin_trap();
  // What follows "--" is the command, kept as given.
  if (options.childArgs.size() >= arguments.size()) __builtin_trap();
  const size_t from = arguments.size() - options.childArgs.size();
  if (arguments[from - 1] != "--") __builtin_trap();
  for (size_t i = 0; i < options.childArgs.size(); ++i) {
    if (options.childArgs[i] != arguments[from + i]) __builtin_trap();
  }
}

void checkQuote(std::string_view argument) {
  const std::string quoted = sandbox::quote(argument);
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') __builtin_trap();
  if (!tarnwick::utf8::isValid(quoted)) __builtin_trap();
  for (const char c : quoted) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
  }
}

void checkCommandLine(const std::vector<std::string>& arguments) {
  const std::string line = sandbox::composeCommandLine(arguments);
  // A quote in the program name is left out, so that name does not come back.
  if (arguments.front().find('"') != std::string::npos) return;
  if (splitCommandLine(line) != arguments) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> arguments =
      argumentsOf(std::string_view(reinterpret_cast<const char*>(data), size));
  checkParse(arguments);
  for (const std::string& argument : arguments) checkQuote(argument);
  if (!arguments.empty()) checkCommandLine(arguments);
  return 0;
}
