/*
 * Checks and adds the container's loopback exemption with the system network isolation tool. Both
 * functions first get the container identifier's text form. The check runs the tool's listing and
 * searches its output. The setup asks the current System to start the tool elevated with the add
 * parameters.
 */
#include "windows-sandbox/windows/loopback_windows.h"

#include <windows.h>

#include <algorithm>

#include "windows-sandbox/windows/container_windows.h"
#include "windows-sandbox/windows/system.h"
#include "windows-sandbox/windows/tool_runner.h"
#include "windows-sandbox/windows/windows_error.h"

namespace tarnwick::sandbox {

namespace {

constexpr wchar_t kTool[] = L"CheckNetIsolation.exe";

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return text;
}

}  // namespace

ExemptResult loopbackExempt() {
  const TextOrFailure sid = containerSidString();
  if (sid.failure) return {false, sid.failure};
  const ToolOutput listed = runTool(kTool, {"LoopbackExempt", "-s"});
  if (listed.failure) return {false, "CheckNetIsolation: " + *listed.failure};
  // A match anywhere in the listing counts, as a plain substring.
  return {lower(listed.output).find(lower(sid.text)) != std::string::npos, std::nullopt};
}

Failure setupLoopback() {
  const TextOrFailure sid = containerSidString();
  if (sid.failure) return sid.failure;
  std::wstring parameters = L"LoopbackExempt -a -p=";
  // Identifier text is ASCII, so each byte widens directly to one UTF-16 unit.
  for (char c : sid.text) parameters.push_back(static_cast<wchar_t>(c));  // ASCII.
  DWORD error = 0;
  if (currentSystem().startElevated(kTool, parameters.c_str(), error)) return std::nullopt;
  // An error of 0 means no system error was reported; it is shown as "invalid argument".
  return "elevation refused or failed: " +
         (error != 0 ? windowsErrorText(error) : std::string("invalid argument"));
}

}  // namespace tarnwick::sandbox
