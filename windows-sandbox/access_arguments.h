// The argument checks of "grant" and "revoke", made before anything else.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::sandbox {

// "usage: grant (--write|--read) <dir>" unless arguments are exactly
// "--write" or "--read" and a folder.
std::optional<std::string> checkGrantArguments(const std::vector<std::string>& arguments);

// "usage: revoke <dir>" unless arguments are exactly one folder.
std::optional<std::string> checkRevokeArguments(const std::vector<std::string>& arguments);

}  // namespace tarnwick::sandbox
