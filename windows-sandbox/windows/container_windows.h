// The AppContainer the launcher works with: its identifier, the identifier's
// text form, and the capabilities a run grants for its network mode.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "windows-sandbox/dispatch.h"

namespace tarnwick::sandbox {

inline constexpr wchar_t kProfileName[] = L"Tarnwick.Agent.Shell";
inline constexpr wchar_t kProfileDisplayName[] = L"Tarnwick agent shell";
inline constexpr wchar_t kProfileDescription[] =
    L"Sandbox for shell commands run by Tarnwick agents";

// A security identifier in memory the launcher owns.
struct OwnedSid {
  std::vector<BYTE> bytes;
  PSID get() { return bytes.data(); }
};

struct SidOrFailure {
  OwnedSid sid;
  Failure failure;
};

// The container's identifier, derived from the profile name; the profile is
// created only when deriving fails.
SidOrFailure containerSid();

// The launcher's copy of an identifier the system allocated, which is freed
// on every way out.
SidOrFailure copySid(PSID systemSid);

struct TextOrFailure {
  std::string text;
  Failure failure;
};

// The identifier's standard text form ("S-1-15-2-...").
TextOrFailure containerSidString();

// Capability entries, each an identifier with SE_GROUP_ENABLED. The entries
// point into sids, which stay in place as long as the list does.
struct CapabilityList {
  std::vector<std::vector<BYTE>> sids;
  std::vector<SID_AND_ATTRIBUTES> entries;
};

struct CapabilitiesOrFailure {
  CapabilityList list;
  Failure failure;
};

// For "all": the internet client and the private network client-and-server
// capabilities, in that order; for any other mode none.
CapabilitiesOrFailure capabilities(const std::string& network);

}  // namespace tarnwick::sandbox
