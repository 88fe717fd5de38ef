// A stand-in for the parts of Windows that Wine does not have: the
// AppContainer profile functions, capability identifiers, file access lists
// and the security-capabilities attribute. For the launcher's tests only.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "windows-sandbox/windows/container_windows.h"
#include "windows-sandbox/windows/system.h"
#include "windows-sandbox/windows/windows_error.h"

namespace tarnwick::sandbox::testing {

inline std::string textOfSid(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "?";
  const std::string result = utf8Of(text);
  LocalFree(text);
  return result;
}

// An identifier S-1-15-2-<sub>, allocated as the system allocates its own.
inline PSID systemSid(DWORD sub) {
  SID_IDENTIFIER_AUTHORITY appPackage = SECURITY_APP_PACKAGE_AUTHORITY;
  PSID sid = nullptr;
  AllocateAndInitializeSid(&appPackage, 2, SECURITY_APP_PACKAGE_BASE_RID, sub, 0, 0, 0, 0, 0, 0,
                           &sid);
  return sid;
}

// The profile functions and capability identifiers, answering as told.
class FakeSystem final : public System {
 public:
  HRESULT deriveResult = S_OK;
  HRESULT createResult = S_OK;
  bool createGivesSid = true;
  std::optional<std::string> unbound;
  WELL_KNOWN_SID_TYPE failingType = WinNullSid;
  int derives = 0, creates = 0, frees = 0;
  std::wstring createdWith;

  ProfileCall deriveAppContainerSidFromAppContainerName(const wchar_t* name) override {
    ++derives;
    if (unbound) return {E_FAIL, nullptr, unbound};
    return {deriveResult,
            deriveResult == S_OK && std::wstring(name) == kProfileName ? systemSid(1) : nullptr,
            {}};
  }
  ProfileCall createAppContainerProfile(const wchar_t* name, const wchar_t* display,
                                        const wchar_t* description) override {
    ++creates;
    createdWith = std::wstring(name) + L"|" + display + L"|" + description;
    return {createResult, createGivesSid ? systemSid(2) : nullptr, {}};
  }
  void freeSid(PSID sid) override {
    ++frees;
    FreeSid(sid);
  }
  // Access lists, kept here since Wine keeps none for files: path → self-
  // relative descriptor. Paths in withoutList report no list at all.
  std::map<std::wstring, std::string> lists;
  std::set<std::wstring> withoutList;
  std::mutex listsMu;

  DWORD readFileDacl(const std::wstring& path, std::string& descriptor) override {
    Sleep(1);  // Widens the window in which two changes could interleave.
    std::lock_guard lock(listsMu);
    if (withoutList.contains(path)) {
      descriptor = selfRelative(nullptr, false);
    } else if (auto it = lists.find(path); it != lists.end()) {
      descriptor = it->second;
    } else {
      ACL empty;
      InitializeAcl(&empty, sizeof empty, ACL_REVISION);
      descriptor = selfRelative(&empty, true);
    }
    return ERROR_SUCCESS;
  }
  DWORD writeFileDacl(const std::wstring& path, PACL dacl) override {
    Sleep(1);
    std::lock_guard lock(listsMu);
    lists[path] = selfRelative(dacl, true);
    return ERROR_SUCCESS;
  }

  static std::string selfRelative(PACL dacl, bool present) {
    SECURITY_DESCRIPTOR absolute;
    InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&absolute, present, dacl, FALSE);
    DWORD size = 0;
    MakeSelfRelativeSD(&absolute, nullptr, &size);
    std::string bytes(size, '\0');
    MakeSelfRelativeSD(&absolute, bytes.data(), &size);
    return bytes;
  }

  // The access masks of path's allow entries for sid, combined, and their
  // inheritance flags.
  std::pair<DWORD, BYTE> allowed(const std::wstring& path, PSID sid) {
    std::lock_guard lock(listsMu);
    DWORD mask = 0;
    BYTE flags = 0;
    auto it = lists.find(path);
    if (it == lists.end()) return {0, 0};
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    GetSecurityDescriptorDacl(it->second.data(), &present, &acl, &defaulted);
    for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
      void* ace = nullptr;
      GetAce(acl, i, &ace);
      const auto* header = static_cast<ACE_HEADER*>(ace);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
      auto* allowedAce = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      if (!EqualSid(&allowedAce->SidStart, sid)) continue;
      mask |= allowedAce->Mask;
      flags |= header->AceFlags;
    }
    return {mask, flags};
  }

  // The security-capabilities attribute, which Wine cannot take: recorded.
  std::string recordedContainer;
  DWORD recordedCount = 0;
  DWORD setSecurityCapabilities(LPPROC_THREAD_ATTRIBUTE_LIST,
                                SECURITY_CAPABILITIES* capabilities) override {
    recordedContainer = textOfSid(capabilities->AppContainerSid);
    recordedCount = capabilities->CapabilityCount;
    return ERROR_SUCCESS;
  }

  // The elevated start: refused with ERROR_CANCELLED when the environment
  // says TARNWICK_FAKE_ELEVATION=refuse; else its file and parameters are
  // written to the file TARNWICK_FAKE_ELEVATION_LOG names, if any.
  bool startElevated(const wchar_t* file, const wchar_t* parameters, DWORD& error) override {
    wchar_t mode[16] = L"";
    GetEnvironmentVariableW(L"TARNWICK_FAKE_ELEVATION", mode, 16);
    if (std::wstring(mode) == L"refuse") {
      error = ERROR_CANCELLED;
      return false;
    }
    wchar_t log[MAX_PATH] = L"";
    if (GetEnvironmentVariableW(L"TARNWICK_FAKE_ELEVATION_LOG", log, MAX_PATH) > 0) {
      if (FILE* out = _wfopen(log, L"wb")) {
        const std::string line = utf8Of(file) + "|" + utf8Of(parameters);
        std::fwrite(line.data(), 1, line.size(), out);
        std::fclose(out);
      }
    }
    return true;
  }

  bool createWellKnownSid(WELL_KNOWN_SID_TYPE type, std::string& sid, DWORD& error) override {
    if (type == failingType) {
      error = ERROR_INVALID_PARAMETER;
      return false;
    }
    PSID made = systemSid(static_cast<DWORD>(type));  // Stands for the real one.
    sid.assign(static_cast<const char*>(made), GetLengthSid(made));
    FreeSid(made);
    return true;
  }
};

}  // namespace tarnwick::sandbox::testing
