// The Windows calls of the launcher that tests must be able to replace,
// because Wine has nothing behind them (the AppContainer profile functions,
// capability identifiers). The default is the real system; the shipped
// program never replaces it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace tarnwick::sandbox {

// What a profile function of userenv.dll answered, or why it could not be
// called.
struct ProfileCall {
  HRESULT result = E_FAIL;
  PSID sid = nullptr;                  // Owned by the system: free with System::freeSid.
  std::optional<std::string> unbound;  // The failure when the function could not be reached.
};

class System {
 public:
  virtual ~System() = default;

  virtual ProfileCall deriveAppContainerSidFromAppContainerName(const wchar_t* name) = 0;
  virtual ProfileCall createAppContainerProfile(const wchar_t* name, const wchar_t* displayName,
                                                const wchar_t* description) = 0;
  virtual void freeSid(PSID sid) = 0;
  // CreateWellKnownSid with no domain: true with sid filled, or false with
  // GetLastError's code in error.
  virtual bool createWellKnownSid(WELL_KNOWN_SID_TYPE type, std::string& sid, DWORD& error) = 0;

  // A file or folder's security descriptor with its access list only
  // (GetNamedSecurityInfoW), copied self-relative into descriptor; 0 or the
  // Windows error.
  virtual DWORD readFileDacl(const std::wstring& path, std::string& descriptor) = 0;
  // Writes only the access list of a file or folder (SetNamedSecurityInfoW);
  // 0 or the Windows error.
  virtual DWORD writeFileDacl(const std::wstring& path, PACL dacl) = 0;

  // Puts the security-capabilities attribute (the container and its
  // capabilities) into a process's attribute list; 0 or the Windows error.
  virtual DWORD setSecurityCapabilities(LPPROC_THREAD_ATTRIBUTE_LIST list,
                                        SECURITY_CAPABILITIES* capabilities) = 0;

  // Starts file elevated through the shell (ShellExecuteW, verb "runas",
  // hidden) without waiting: true, or false with the Windows error of the
  // refusal in error (0 when the shell set none).
  virtual bool startElevated(const wchar_t* file, const wchar_t* parameters, DWORD& error) = 0;
};

// The system in use: the real one unless a test put another in its place.
System& currentSystem();

// Puts system in place of the real one (nullptr: the real one again).
void replaceSystemForTests(System* system);

}  // namespace tarnwick::sandbox
