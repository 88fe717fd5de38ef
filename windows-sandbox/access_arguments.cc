/*
 * Checks only the shape of grant and revoke arguments: each returns its usage text on a mismatch,
 * and no value when the shape is right.
 */
#include "windows-sandbox/access_arguments.h"

namespace tarnwick::sandbox {

std::optional<std::string> checkGrantArguments(const std::vector<std::string>& arguments) {
  // The comparison is exact and case-sensitive, so "--WRITE" fails.
  if (arguments.size() != 2 || (arguments[0] != "--write" && arguments[0] != "--read")) {
    return "usage: grant (--write|--read) <dir>";
  }
  return std::nullopt;
}

std::optional<std::string> checkRevokeArguments(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return "usage: revoke <dir>";
  return std::nullopt;
}

}  // namespace tarnwick::sandbox
