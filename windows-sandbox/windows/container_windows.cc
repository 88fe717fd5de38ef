#include "windows-sandbox/windows/container_windows.h"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cstdio>

#include "windows-sandbox/windows/system.h"
#include "windows-sandbox/windows/windows_error.h"

namespace tarnwick::sandbox {

namespace {

// Text forms are read up to their zero, and never beyond this many units.
constexpr size_t kMostSidTextUnits = 256;

std::string hresultText(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(result) & 0xFFFFFFFFul);
  return text;
}

}  // namespace

SidOrFailure copySid(PSID systemSid) {
  SidOrFailure copied;
  const DWORD length = GetLengthSid(systemSid);
  copied.sid.bytes.resize(length);
  if (!CopySid(length, copied.sid.get(), systemSid)) {
    copied.failure = windowsErrorText(GetLastError());
    copied.sid.bytes.clear();
  }
  currentSystem().freeSid(systemSid);
  return copied;
}

SidOrFailure containerSid() {
  System& system = currentSystem();
  ProfileCall derived = system.deriveAppContainerSidFromAppContainerName(kProfileName);
  if (derived.unbound) return {{}, derived.unbound};
  if (derived.result == S_OK && derived.sid != nullptr) return copySid(derived.sid);
  // Whatever deriving answered, the profile is created; its answer counts.
  ProfileCall created =
      system.createAppContainerProfile(kProfileName, kProfileDisplayName, kProfileDescription);
  if (created.unbound) return {{}, created.unbound};
  if (created.result == S_OK && created.sid != nullptr) return copySid(created.sid);
  if (created.sid != nullptr) system.freeSid(created.sid);
  return {{}, "CreateAppContainerProfile failed: HRESULT 0x" + hresultText(created.result)};
}

TextOrFailure containerSidString() {
  SidOrFailure container = containerSid();
  if (container.failure) return {{}, container.failure};
  wchar_t* text = nullptr;
  // A conversion that fails is a failure: an empty text would pass for the
  // identifier (and be found in any list of exemptions).
  if (!ConvertSidToStringSidW(container.sid.get(), &text)) {
    return {{}, windowsErrorText(GetLastError())};
  }
  size_t length = 0;
  while (length < kMostSidTextUnits && text[length] != L'\0') ++length;
  TextOrFailure result{utf8Of(std::wstring_view(text, length)), std::nullopt};
  LocalFree(text);
  return result;
}

CapabilitiesOrFailure capabilities(const std::string& network) {
  CapabilitiesOrFailure result;
  if (network != "all") return result;
  for (const WELL_KNOWN_SID_TYPE type :
       {WinCapabilityInternetClientSid, WinCapabilityPrivateNetworkClientServerSid}) {
    std::string sid;
    DWORD error = 0;
    if (!currentSystem().createWellKnownSid(type, sid, error)) {
      return {{},
              "capability sid " + std::to_string(static_cast<int>(type)) + ": " +
                  windowsErrorText(error)};
    }
    result.list.sids.emplace_back(sid.begin(), sid.end());
  }
  for (std::vector<BYTE>& sid : result.list.sids) {
    result.list.entries.push_back({sid.data(), SE_GROUP_ENABLED});
  }
  return result;
}

}  // namespace tarnwick::sandbox
