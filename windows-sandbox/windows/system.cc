/*
 * Gives the launcher its real Windows calls behind the System interface. RealSystem binds the two
 * AppContainer profile functions of userenv.dll on first use through Userenv, and passes the
 * access-list, attribute, elevation and well-known-identifier calls straight to Windows.
 * currentSystem hands out one RealSystem unless replaceSystemForTests has put another in its
 * place; passing nullptr brings the real one back. A binding failure comes back in
 * ProfileCall::unbound with result left at E_FAIL, and nothing is cached on failure, so the next
 * call tries again.
 */
#include "windows-sandbox/windows/system.h"

#include <aclapi.h>
#include <shellapi.h>

#include <cstdint>

#include "windows-sandbox/windows/windows_error.h"

namespace tarnwick::sandbox {

namespace {

constexpr wchar_t kUserenv[] = L"userenv.dll";

// userenv.dll, loaded from the system folder only (never through the search
// path or from the current folder) on first use, and kept loaded.
class Userenv {
 public:
  // The named function, or the failure to reach it.
  FARPROC function(const char* name, std::optional<std::string>& failure) {
    // A failed load leaves module_ null, so each later call tries the load again instead of
    // remembering the failure.
    if (module_ == nullptr) {
      module_ = LoadLibraryExW(kUserenv, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
      // Only ERROR_INVALID_PARAMETER, the rejection of the search flag itself, leads to the
      // full-path attempt; any other load error goes straight to failure.
      if (module_ == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
        // A system without the restricted search: the full path instead.
        wchar_t folder[MAX_PATH];
        const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        // GetSystemDirectoryW returns the size it needs when the buffer is too small, so only a
        // length under MAX_PATH means the whole folder name was written.
        if (length > 0 && length < MAX_PATH) {
          module_ = LoadLibraryW((std::wstring(folder, length) + L"\\" + kUserenv).c_str());
        }
      }
      if (module_ == nullptr) {
        failure = windowsErrorText(GetLastError());
        return nullptr;
      }
    }
    FARPROC found = GetProcAddress(module_, name);
    // The message names the procedure, e.g. "Failed to find CreateAppContainerProfile procedure in
    // userenv.dll: " followed by the system's text.
    if (found == nullptr) {
      failure = std::string("Failed to find ") + name +
                " procedure in userenv.dll: " + windowsErrorText(GetLastError());
    }
    return found;
  }

 private:
  HMODULE module_ = nullptr;
};

class RealSystem final : public System {
 public:
  ProfileCall deriveAppContainerSidFromAppContainerName(const wchar_t* name) override {
    using Derive = HRESULT(WINAPI*)(PCWSTR, PSID*);
    ProfileCall call;
    // Bound at most once per RealSystem; while binding fails, derive_ stays null, call.unbound
    // holds the reason and the function is not called.
    if (derive_ == nullptr) {
      derive_ = reinterpret_cast<Derive>(reinterpret_cast<void (*)()>(
          userenv_.function("DeriveAppContainerSidFromAppContainerName", call.unbound)));
    }
    if (derive_ != nullptr) call.result = derive_(name, &call.sid);
    return call;
  }

  ProfileCall createAppContainerProfile(const wchar_t* name, const wchar_t* displayName,
                                        const wchar_t* description) override {
    using Create = HRESULT(WINAPI*)(PCWSTR, PCWSTR, PCWSTR, PSID_AND_ATTRIBUTES, DWORD, PSID*);
    ProfileCall call;
    if (create_ == nullptr) {
      create_ = reinterpret_cast<Create>(reinterpret_cast<void (*)()>(
          userenv_.function("CreateAppContainerProfile", call.unbound)));
    }
    if (create_ != nullptr) {
      // No capabilities are handed to the profile: a null list with a count of 0.
      call.result = create_(name, displayName, description, nullptr, 0, &call.sid);
    }
    return call;
  }

  void freeSid(PSID sid) override { FreeSid(sid); }

  DWORD readFileDacl(const std::wstring& path, std::string& descriptor) override {
    PSECURITY_DESCRIPTOR system = nullptr;
    const DWORD error =
        GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &system);
    if (error != ERROR_SUCCESS) return error;
    // GetNamedSecurityInfoW allocates the descriptor with LocalAlloc, so it is copied by its own
    // length and then released with LocalFree.
    descriptor.assign(static_cast<const char*>(system), GetSecurityDescriptorLength(system));
    LocalFree(system);
    return ERROR_SUCCESS;
  }

  DWORD setSecurityCapabilities(LPPROC_THREAD_ATTRIBUTE_LIST list,
                                SECURITY_CAPABILITIES* capabilities) override {
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_SECURITY_CAPABILITIES,
                                   capabilities, sizeof *capabilities, nullptr, nullptr)) {
      return GetLastError();
    }
    return ERROR_SUCCESS;
  }

  bool startElevated(const wchar_t* file, const wchar_t* parameters, DWORD& error) override {
    // Cleared first so that a refusal the shell reports without setting an error gives 0 in error.
    SetLastError(ERROR_SUCCESS);
    const auto result = reinterpret_cast<uintptr_t>(
        ShellExecuteW(nullptr, L"runas", file, parameters, nullptr, SW_HIDE));
    // ShellExecuteW signals success with a value above 32; anything at or below is a failure.
    if (result > 32) return true;
    error = GetLastError();
    return false;
  }

  DWORD writeFileDacl(const std::wstring& path, PACL dacl) override {
    return SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
  }

  bool createWellKnownSid(WELL_KNOWN_SID_TYPE type, std::string& sid, DWORD& error) override {
    // The first attempt uses the largest possible identifier size; only ERROR_INSUFFICIENT_BUFFER
    // earns a second try with the size Windows reported, and the string is then cut to the size
    // actually written.
    DWORD size = SECURITY_MAX_SID_SIZE;
    sid.assign(size, '\0');
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) {
      error = GetLastError();
      if (error != ERROR_INSUFFICIENT_BUFFER) return false;
      sid.assign(size, '\0');
      if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) {
        error = GetLastError();
        return false;
      }
    }
    sid.resize(size);
    return true;
  }

 private:
  Userenv userenv_;
  HRESULT(WINAPI* derive_)(PCWSTR, PSID*) = nullptr;
  HRESULT(WINAPI* create_)(PCWSTR, PCWSTR, PCWSTR, PSID_AND_ATTRIBUTES, DWORD, PSID*) = nullptr;
};

// Null means the real system is in use.
System* replacement = nullptr;

}  // namespace

System& currentSystem() {
  // Created on the first call and kept for the life of the program, even while a replacement is
  // installed.
  static RealSystem real;
  return replacement != nullptr ? *replacement : real;
}

void replaceSystemForTests(System* system) { replacement = system; }

}  // namespace tarnwick::sandbox
