/*
 * Grants and revokes a security identifier's access to folders by merging one entry into each
 * folder's access list. A folder first goes through normalize, which makes it absolute, trims
 * trailing separators, creates it with its missing parents and resolves links where it can.
 * setEntry then reads the list through the current System, merges the entry with SetEntriesInAclW
 * and writes the result back. That read, merge and write all happen under a session-wide named
 * mutex. The two commands check their arguments, get the container identifier and call grant or
 * revoke.
 */
#include "windows-sandbox/windows/acl_windows.h"

#include <aclapi.h>

#include "windows-sandbox/access_arguments.h"
#include "windows-sandbox/windows/container_windows.h"
#include "windows-sandbox/windows/system.h"
#include "windows-sandbox/windows/windows_error.h"

namespace tarnwick::sandbox {

namespace {

// Both sets are applied with inheritance by grant; write adds GENERIC_WRITE and DELETE to the read
// set.
constexpr DWORD kWriteRights = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | DELETE;
constexpr DWORD kReadRights = GENERIC_READ | GENERIC_EXECUTE;

// Access lists are read, merged and written back whole, so two launchers
// changing one at the same time could lose an entry: every change holds
// this mutex, shared by the launchers of the session.
constexpr wchar_t kAccessListMutex[] = L"Local\\Tarnwick.Agent.Shell.AccessLists";

class AccessListLock {
 public:
  // The mutex is created or opened by name, so every launcher in the session waits on the same
  // object. When it cannot be had, the lock holds nothing and the change goes ahead without
  // waiting.
  AccessListLock() : mutex_(CreateMutexW(nullptr, FALSE, kAccessListMutex)) {
    if (mutex_ != nullptr) WaitForSingleObject(mutex_, INFINITE);  // Abandoned counts as ours.
  }
  ~AccessListLock() {
    // With no mutex there is nothing to release or close.
    if (mutex_ == nullptr) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  AccessListLock(const AccessListLock&) = delete;
  AccessListLock& operator=(const AccessListLock&) = delete;

 private:
  HANDLE mutex_;
};

std::string wrapped(const char* context, const std::wstring& path, DWORD error) {
  return std::string(context) + " " + utf8Of(path) + ": " + windowsErrorText(error);
}

// Creates path and its missing parents; 0 or the Windows error (a file in
// the way is ERROR_ALREADY_EXISTS).
DWORD createFolders(const std::wstring& path) {
  // An existing path ends the recursion: a folder is success, and anything else gives the
  // already-exists error.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
  }
  const size_t slash = path.find_last_of(L"\\/");
  // slash > 0 keeps a path starting with a separator from yielding an empty parent.
  if (slash != std::wstring::npos && slash > 0) {
    // The parent; a drive's root keeps its separator ("C:\").
    const std::wstring parent = path.substr(0, path[slash - 1] == L':' ? slash + 1 : slash);
    // For "C:\a\b" the parent is "C:\a", and for "C:\a" it is "C:\". A missing "C:\" is its own
    // parent, so the recursion stops there.
    if (parent != path) {
      if (const DWORD error = createFolders(parent); error != ERROR_SUCCESS) return error;
    }
  }
  if (CreateDirectoryW(path.c_str(), nullptr)) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  // Another process may create the folder between the first check and this call; a folder found
  // now still counts as success.
  if (error == ERROR_ALREADY_EXISTS &&
      (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ERROR_SUCCESS;  // Made by someone else meanwhile.
  }
  return error;
}

// The final path of the existing folder, links resolved; empty when it
// cannot be found.
std::wstring resolved(const std::wstring& path) {
  const HANDLE folder =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return {};
  std::wstring final(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(folder, final.data(), MAX_PATH, FILE_NAME_NORMALIZED);
  // A buffer that is too small makes the call return the size needed, so the buffer grows to that
  // size and the call is repeated.
  if (length >= MAX_PATH) {
    final.resize(length);
    length = GetFinalPathNameByHandleW(folder, final.data(), length, FILE_NAME_NORMALIZED);
  }
  CloseHandle(folder);
  // A zero length, or one larger than the buffer, means the path could not be read.
  if (length == 0 || length > final.size()) return {};
  final.resize(length);
  // "\\?\UNC\srv\share" becomes "\\srv\share", and "\\?\C:\w" becomes "C:\w".
  if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + final.substr(8);
  if (final.rfind(L"\\\\?\\", 0) == 0) return final.substr(4);
  return final;
}

EXPLICIT_ACCESS_W entryOf(DWORD rights, ACCESS_MODE mode, DWORD inheritance, PSID identifier) {
  EXPLICIT_ACCESS_W entry{};
  entry.grfAccessPermissions = rights;
  entry.grfAccessMode = mode;
  entry.grfInheritance = inheritance;
  entry.Trustee = trustee(identifier);
  return entry;
}

}  // namespace

TRUSTEE_W trustee(PSID identifier) {
  TRUSTEE_W t{};
  t.pMultipleTrustee = nullptr;
  t.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
  t.TrusteeForm = TRUSTEE_IS_SID;
  t.TrusteeType = TRUSTEE_IS_UNKNOWN;
  // With TRUSTEE_IS_SID the name field carries the SID pointer itself.
  t.ptstrName = static_cast<LPWSTR>(identifier);
  return t;
}

PathOrFailure normalize(const std::string& folder) {
  const std::wstring given = wideOf(folder.empty() ? std::string(".") : folder);
  // The first call returns the size needed, including the terminator. The second returns the
  // length without it, so a length not below size means the answer did not fit.
  const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {{}, windowsErrorText(GetLastError())};
  std::wstring absolute(size, L'\0');
  const DWORD length = GetFullPathNameW(given.c_str(), size, absolute.data(), nullptr);
  if (length == 0 || length >= size) return {{}, windowsErrorText(GetLastError())};
  absolute.resize(length);
  // A trailing separator (other than a root's) names the same folder.
  while (absolute.size() > 3 && (absolute.back() == L'\\' || absolute.back() == L'/')) {
    absolute.pop_back();
  }
  if (const DWORD error = createFolders(absolute); error != ERROR_SUCCESS) {
    return {{}, wrapped("create", absolute, error)};
  }
  std::wstring final = resolved(absolute);
  // If links cannot be resolved, the absolute path stands in.
  return {final.empty() ? absolute : final, std::nullopt};
}

Failure setEntry(const std::wstring& path, EXPLICIT_ACCESS_W entry) {
  System& system = currentSystem();
  // The lock spans read to write, so a merge by another launcher cannot land in between and be
  // overwritten.
  const AccessListLock lock;
  std::string descriptor;
  if (const DWORD error = system.readFileDacl(path, descriptor); error != ERROR_SUCCESS) {
    return wrapped("read acl of", path, error);
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL current = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &current, &defaulted) || !present) {
    return wrapped("read dacl of", path, ERROR_OBJECT_NOT_FOUND);
  }
  PACL merged = nullptr;
  // The merged list is a new allocation, freed with LocalFree after the write whether or not the
  // write succeeded.
  if (const DWORD error = SetEntriesInAclW(1, &entry, current, &merged); error != ERROR_SUCCESS) {
    return wrapped("merge acl of", path, error);
  }
  const DWORD error = system.writeFileDacl(path, merged);
  LocalFree(merged);
  if (error != ERROR_SUCCESS) return wrapped("write acl of", path, error);
  return std::nullopt;
}

Failure grant(const std::string& folder, PSID identifier, bool write) {
  const PathOrFailure normalized = normalize(folder);
  if (normalized.failure) return normalized.failure;
  return setEntry(normalized.path, entryOf(write ? kWriteRights : kReadRights, GRANT_ACCESS,
                                           SUB_CONTAINERS_AND_OBJECTS_INHERIT, identifier));
}

Failure revoke(const std::string& folder, PSID identifier) {
  const PathOrFailure normalized = normalize(folder);
  if (normalized.failure) return normalized.failure;
  // The entry carries no rights; REVOKE_ACCESS removes the identifier's grants.
  return setEntry(normalized.path, entryOf(0, REVOKE_ACCESS, NO_INHERITANCE, identifier));
}

Failure grantCommand(const std::vector<std::string>& arguments) {
  if (Failure failure = checkGrantArguments(arguments)) return failure;
  SidOrFailure container = containerSid();
  if (container.failure) return container.failure;
  // In "grant (--write|--read) <dir>" index 0 is the mode and index 1 the folder; anything but
  // "--write" grants read.
  return grant(arguments[1], container.sid.get(), arguments[0] == "--write");
}

Failure revokeCommand(const std::vector<std::string>& arguments) {
  if (Failure failure = checkRevokeArguments(arguments)) return failure;
  SidOrFailure container = containerSid();
  if (container.failure) return container.failure;
  // In "revoke <dir>" the folder is at index 0.
  return revoke(arguments[0], container.sid.get());
}

}  // namespace tarnwick::sandbox
