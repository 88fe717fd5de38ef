// Folder access for the container: grants and revocations in a folder's
// access list, and the "grant" and "revoke" commands.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <accctrl.h>

#include <string>
#include <vector>

#include "windows-sandbox/dispatch.h"

namespace tarnwick::sandbox {

// Gives the container identifier read, execute (and, with write, write and
// delete) rights on folder and, by inheritance, on all below it.
Failure grant(const std::string& folder, PSID identifier, bool write);

// Takes the container's own allow entries out of folder's access list.
Failure revoke(const std::string& folder, PSID identifier);

// The trustee of every entry: the identifier itself.
TRUSTEE_W trustee(PSID identifier);

// Merges entry into the access list of path (a normalized path).
Failure setEntry(const std::wstring& path, EXPLICIT_ACCESS_W entry);

struct PathOrFailure {
  std::wstring path;
  Failure failure;
};

// folder made absolute and cleaned (empty: the current folder), created with
// its missing parents, and with symbolic links resolved when that works.
PathOrFailure normalize(const std::string& folder);

// "grant (--write|--read) <dir>" and "revoke <dir>".
Failure grantCommand(const std::vector<std::string>& arguments);
Failure revokeCommand(const std::vector<std::string>& arguments);

}  // namespace tarnwick::sandbox
