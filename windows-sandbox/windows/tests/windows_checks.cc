// Checks of the launcher's Windows-only pieces, run under Wine: prints each
// failed check and exits with 1 when there was one.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "windows-sandbox/windows/acl_windows.h"
#include "windows-sandbox/windows/container_windows.h"
#include "windows-sandbox/windows/system.h"
#include "windows-sandbox/windows/tests/fake_system.h"
#include "windows-sandbox/windows/windows_error.h"

namespace {

// Counts failed checks; wmain's exit status depends only on whether it is zero.
int failures = 0;

// Passing checks print nothing, so the output lists failures alone.
void check(bool ok, const std::string& what) {
  if (ok) return;
  std::printf("FAILED: %s\n", what.c_str());
  ++failures;
}

// What the system says for code (US English, else its default language),
// computed here: the texts themselves are the system's, never assumed.
std::string expectedText(DWORD code) {
  wchar_t buffer[1024];
  // US English is asked for first; language 0 lets the system choose when no English text exists
  // for the code.
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                     MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, 1024, nullptr);
  if (length == 0) {
    length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                            code, 0, buffer, 1024, nullptr);
  }
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n')) --length;
  // With no text at all the expected form is the decimal code, e.g. 0x2000FFFF gives "winapi error
  // #536936447".
  if (length == 0) return "winapi error #" + std::to_string(code);
  return tarnwick::sandbox::utf8Of(std::wstring_view(buffer, length));
}

using namespace tarnwick::sandbox;

using testing::FakeSystem;
using testing::systemSid;

std::string textOf(PSID sid) { return testing::textOfSid(sid); }

// Each block installs its own FakeSystem and leaves it installed as it ends, so every block must
// replace the system before its first call.
void checkContainer() {
  {
    FakeSystem fake;
    replaceSystemForTests(&fake);
    SidOrFailure sid = containerSid();
    // Deriving succeeds only for kProfileName, where the fake answers systemSid(1), whose text is
    // "S-1-15-2-1".
    check(!sid.failure && textOf(sid.sid.get()) == "S-1-15-2-1", "derived identifier");
    check(fake.creates == 0, "no profile made when deriving works");
    // The identifier the system handed out must go back through freeSid exactly once while sid.sid
    // stays usable.
    check(fake.frees == 1, "the system's identifier freed");
    const TextOrFailure text = containerSidString();
    check(!text.failure && text.text == "S-1-15-2-1", "text form: " + text.text);
  }
  {
    FakeSystem fake;
    // A failing derive makes containerSid create the profile, and the fake then answers
    // systemSid(2).
    fake.deriveResult = E_INVALIDARG;
    replaceSystemForTests(&fake);
    SidOrFailure sid = containerSid();
    check(!sid.failure && textOf(sid.sid.get()) == "S-1-15-2-2", "created identifier");
    check(fake.createdWith ==
              L"Tarnwick.Agent.Shell|Tarnwick agent shell|Sandbox for shell commands run by "
              L"Tarnwick agents",
          "profile names");
  }
  {
    FakeSystem fake;
    fake.deriveResult = E_FAIL;
    fake.createResult = static_cast<HRESULT>(0x80070005);
    replaceSystemForTests(&fake);
    const SidOrFailure sid = containerSid();
    check(sid.failure == "CreateAppContainerProfile failed: HRESULT 0x80070005",
          "creation failure: " + sid.failure.value_or(""));
    // The fake still returns an identifier with a failing result, and that one must be freed as
    // well.
    check(fake.frees == 1, "a failed creation's identifier freed too");
    fake.createResult = S_OK;
    fake.createGivesSid = false;
    // S_OK without an identifier still counts as a failure, reported with HRESULT 0x00000000.
    check(containerSid().failure == "CreateAppContainerProfile failed: HRESULT 0x00000000",
          "success without an identifier");
    check(containerSidString().failure == "CreateAppContainerProfile failed: HRESULT 0x00000000",
          "the text form passes the failure on");
  }
  {
    FakeSystem fake;
    fake.unbound = "Failed to find X procedure in userenv.dll: gone";
    replaceSystemForTests(&fake);
    check(containerSid().failure == fake.unbound, "binding failure passed on");
  }
  {
    FakeSystem fake;
    replaceSystemForTests(&fake);
    const CapabilitiesOrFailure none = capabilities("none");
    check(!none.failure && none.list.entries.empty(), "no capabilities for none");
    const CapabilitiesOrFailure all = capabilities("all");
    check(!all.failure && all.list.entries.size() == 2, "two capabilities for all");
    if (all.list.entries.size() == 2) {
      // The fake builds S-1-15-2-<type> from the well-known type, so each identifier's text shows
      // which type was requested.
      check(textOf(all.list.entries[0].Sid) ==
                "S-1-15-2-" + std::to_string(WinCapabilityInternetClientSid),
            "internet client first");
      check(textOf(all.list.entries[1].Sid) ==
                "S-1-15-2-" + std::to_string(WinCapabilityPrivateNetworkClientServerSid),
            "private network second");
      check(all.list.entries[0].Attributes == SE_GROUP_ENABLED &&
                all.list.entries[1].Attributes == SE_GROUP_ENABLED,
            "enabled");
    }
    // Failing only the second capability must leave the whole list empty, not just the first
    // entry.
    fake.failingType = WinCapabilityPrivateNetworkClientServerSid;
    const CapabilitiesOrFailure failed = capabilities("all");
    check(failed.failure == "capability sid 87: " + windowsErrorText(ERROR_INVALID_PARAMETER) &&
              failed.list.entries.empty(),
          "capability failure: " + failed.failure.value_or(""));
  }
  replaceSystemForTests(nullptr);
  // The real binding under Wine: its userenv.dll has no profile functions,
  // which must come back as the binding's failure.
  const TextOrFailure real = containerSidString();
  // Passes when the real binding either yields an app-container identifier or reports a failure.
  check(real.failure.has_value() || real.text.rfind("S-1-15-2-", 0) == 0,
        "the real system answers or fails cleanly");
}

// A fresh folder under the temporary folder.
std::wstring temporaryFolder() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  // GetTickCount64 keeps the folder name apart from earlier runs.
  std::wstring folder =
      std::wstring(base) + L"tarnwick-checks-" + std::to_wstring(GetTickCount64());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

void checkGrants() {
  FakeSystem fake;
  replaceSystemForTests(&fake);
  const std::wstring root = temporaryFolder();
  const std::string folder = utf8Of(root) + "\\a\\b";
  PSID sid = systemSid(7);

  // grant returns no value on success; here it also creates both a and b.
  check(!grant(folder, sid, true), "grant for writing");
  check((GetFileAttributesW((root + L"\\a\\b").c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0,
        "the folder and its parent made");
  const PathOrFailure normalized = normalize(folder);
  check(!normalized.failure, "normalize an existing folder");
  auto [mask, flags] = fake.allowed(normalized.path, sid);
  check(mask == 0xE0010000, "write rights: " + std::to_string(mask));
  check((flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) ==
            (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
        "inherited below");
  // A read grant after a write grant must not take the write rights away.
  check(!grant(folder, sid, false), "grant for reading");
  check((fake.allowed(normalized.path, sid).first & GENERIC_WRITE) != 0, "write rights kept");
  check(!revoke(folder, sid), "revoke");
  check(fake.allowed(normalized.path, sid).first == 0, "no allow entry left");

  // Relative and empty names are made absolute against the current folder.
  SetCurrentDirectoryW(root.c_str());
  // An empty name stands for the current folder, set just above to root.
  check(normalize("").path == normalize(utf8Of(root)).path, "empty name is the current folder");
  check(normalize("c\\..\\d\\").path == normalize(utf8Of(root) + "\\d").path,
        "cleaned and absolute");

  // A file in the way.
  const std::wstring file = root + L"\\file";
  CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  // The file blocks the folder creation, so the failure carries ERROR_ALREADY_EXISTS.
  check(grant(utf8Of(file), sid, true) ==
            "create " + utf8Of(file) + ": " + windowsErrorText(ERROR_ALREADY_EXISTS),
        "a file in the way: " + grant(utf8Of(file), sid, true).value_or(""));

  // A descriptor without an access list.
  const std::wstring bare = root + L"\\bare";
  // The fake answers this path with a descriptor that has no access list, which grant reports as
  // ERROR_OBJECT_NOT_FOUND.
  fake.withoutList.insert(normalize(utf8Of(bare)).path);
  check(grant(utf8Of(bare), sid, false) == "read dacl of " + utf8Of(normalize(utf8Of(bare)).path) +
                                               ": " + windowsErrorText(ERROR_OBJECT_NOT_FOUND),
        "no access list");

  // Usage failures come before the identifier is asked for.
  fake.derives = 0;
  // The flag is matched exactly, so "--WRITE" is a usage failure.
  check(grantCommand({"--WRITE", folder}) == "usage: grant (--write|--read) <dir>", "grant usage");
  check(revokeCommand({}) == "usage: revoke <dir>", "revoke usage");
  // derives was reset above, so zero shows both usage failures returned before containerSid was
  // asked.
  check(fake.derives == 0, "identifier not asked");
  check(!grantCommand({"--read", folder}) && fake.derives == 1, "grant command");

  // Changes at the same time keep every entry.
  const std::string shared = utf8Of(root) + "\\shared";
  // Eight grants on the same folder at once, the first for writing and the rest for reading; the
  // fake sleeps 1 ms inside each read and write so that unguarded read-modify-write steps would
  // lose entries.
  std::vector<std::thread> threads;
  std::vector<PSID> sids;
  for (DWORD i = 0; i < 8; ++i) sids.push_back(systemSid(100 + i));
  // s is captured by value; sids is only read while the threads run.
  for (PSID s : sids) threads.emplace_back([&, s] { grant(shared, s, s == sids[0]); });
  for (std::thread& t : threads) t.join();
  const std::wstring sharedPath = normalize(shared).path;
  for (PSID s : sids) {
    check(fake.allowed(sharedPath, s).first != 0, "an entry of a concurrent grant kept");
    FreeSid(s);
  }
  FreeSid(sid);
  replaceSystemForTests(nullptr);
}

}  // namespace

int wmain() {
  using tarnwick::sandbox::utf8Of;
  using tarnwick::sandbox::windowsErrorText;
  // Each code's text must match what FormatMessage gives directly.
  for (const DWORD code : {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_OBJECT_NOT_FOUND,
                           ERROR_INVALID_PARAMETER}) {
    const std::string text = windowsErrorText(code);
    check(!text.empty() && text == expectedText(code),
          "text of " + std::to_string(code) + ": " + text);
    check(text.back() != '\n' && text.back() != '\r', "no line end after " + text);
  }
  check(windowsErrorText(0x2000FFFF) == "winapi error #536936447", "a code with no text");
  check(utf8Of(L"caf\u00e9") == "caf\xc3\xa9", "UTF-8 of a wide text");
  // A lone high surrogate becomes the replacement character's UTF-8 bytes, and the text around it
  // is kept.
  check(utf8Of(std::wstring_view(L"a\xd800"
                                 L"b",
                                 3)) ==
            "a\xef\xbf\xbd"
            "b",
        "a lone surrogate");
  checkContainer();
  checkGrants();
  // 0 when every check passed, else 1.
  return failures == 0 ? 0 : 1;
}
