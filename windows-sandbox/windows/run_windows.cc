/*
 * Runs one command inside the AppContainer and returns its exit status. run parses the options,
 * grants the folders and builds the capabilities. It then creates a job that ends its processes
 * when closed, output pipes, and an attribute list passing exactly three handles. The process
 * starts suspended, is put into the job and is then resumed. Two relayPipe threads copy its output
 * to the launcher's standard handles and signal events, which run waits on after the process ends.
 * Failures before the start return kStatusFailure and those after it kStatusRunFailed.
 */
#include "windows-sandbox/windows/run_windows.h"

#include <thread>

#include "windows-sandbox/command_line.h"
#include "windows-sandbox/run_options.h"
#include "windows-sandbox/windows/acl_windows.h"
#include "windows-sandbox/windows/container_windows.h"
#include "windows-sandbox/windows/system.h"
#include "windows-sandbox/windows/windows_error.h"

namespace tarnwick::sandbox {

namespace {

// Closes a handle on every way out.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  // For calls that return a handle through a pointer; it is used on empty handles.
  HANDLE* out() { return &handle_; }
  // Gives the handle up without closing it.
  HANDLE release() {
    const HANDLE h = handle_;
    handle_ = nullptr;
    return h;
  }
  void close() {
    // Both null and INVALID_HANDLE_VALUE mean no handle, since different calls fail with different
    // ones.
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A process-thread attribute list in memory of its own.
class AttributeList {
 public:
  ~AttributeList() {
    if (list_ == nullptr) return;
    // Delete only what was initialized; the memory is freed either way.
    if (initialized_) DeleteProcThreadAttributeList(list_);
    LocalFree(list_);
  }

  // Room for count attributes; empty or the failure.
  std::optional<std::string> make(DWORD count) {
    SIZE_T size = 0;
    // The size query is meant to fail with ERROR_INSUFFICIENT_BUFFER, and success leaves no size
    // to use.
    if (InitializeProcThreadAttributeList(nullptr, count, 0, &size)) {
      return "unable to query buffer size from InitializeProcThreadAttributeList";
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return windowsErrorText(GetLastError());
    list_ = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(LocalAlloc(LMEM_FIXED, size));
    if (list_ == nullptr) return windowsErrorText(GetLastError());
    if (!InitializeProcThreadAttributeList(list_, count, 0, &size)) {
      return windowsErrorText(GetLastError());
    }
    initialized_ = true;
    return std::nullopt;
  }

  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool initialized_ = false;
};

std::string lastError() { return windowsErrorText(GetLastError()); }

// text as UTF-16; none when it holds a NUL, which the system cannot take.
std::optional<std::wstring> systemText(const std::string& text) {
  // A NUL would end the string early once it reaches the system.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  return wideOf(text);
}

RunResult beforeStart(std::string failure) { return {kStatusFailure, std::move(failure)}; }
RunResult afterStart(std::string failure) { return {kStatusRunFailed, std::move(failure)}; }

}  // namespace

// Copies until the pipe ends or a read or write fails. It then closes the read end and sets done,
// so run's wait on done finishes in every case.
void relayPipe(HANDLE readEnd, HANDLE destination, HANDLE done) {
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    DWORD written = 0;
    DWORD at = 0;
    // WriteFile may write less than asked, so the loop resumes at offset at. A zero-byte write
    // stops it rather than spinning.
    while (at < got && WriteFile(destination, buffer + at, got - at, &written, nullptr) &&
           written > 0) {
      at += written;
    }
    // A failed write ends the relay and drops the rest of the output.
    if (at < got) break;
  }
  CloseHandle(readEnd);
  SetEvent(done);
}

RunResult run(const std::vector<std::string>& arguments) {
  // 1-6: options, identifier, grants, capabilities.
  const ParsedRun parsed = parseRun(arguments);
  if (parsed.failure) return beforeStart(*parsed.failure);
  const runOptions& options = parsed.options;
  SidOrFailure container = containerSid();
  if (container.failure) return beforeStart(*container.failure);
  // Write grants come before read grants. Any failure returns before the start, and grants already
  // made stay in place.
  for (const std::string& folder : options.writeDirs) {
    if (Failure failure = grant(folder, container.sid.get(), true)) return beforeStart(*failure);
  }
  // The working folder is always granted read, ahead of the --read folders.
  std::vector<std::string> readFolders{options.cwd};
  readFolders.insert(readFolders.end(), options.readDirs.begin(), options.readDirs.end());
  for (const std::string& folder : readFolders) {
    if (Failure failure = grant(folder, container.sid.get(), false)) return beforeStart(*failure);
  }
  CapabilitiesOrFailure capabilityList = capabilities(options.network);
  if (capabilityList.failure) return beforeStart(*capabilityList.failure);
  SECURITY_CAPABILITIES securityCapabilities{};
  securityCapabilities.AppContainerSid = container.sid.get();
  // With no capabilities the pointer is null and the count is 0.
  securityCapabilities.Capabilities =
      capabilityList.list.entries.empty() ? nullptr : capabilityList.list.entries.data();
  securityCapabilities.CapabilityCount = static_cast<DWORD>(capabilityList.list.entries.size());
  securityCapabilities.Reserved = 0;

  // 7-9: the job. Declared first among the handles, so it closes last.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (job.get() == nullptr) return beforeStart("CreateJobObject: " + lastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // When the launcher's last handle to the job closes, every process in the job is ended.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    return beforeStart("job limits: " + lastError());
  }
  JOBOBJECT_BASIC_UI_RESTRICTIONS ui{0xFF};
  if (!SetInformationJobObject(job.get(), JobObjectBasicUIRestrictions, &ui, sizeof ui)) {
    return beforeStart("job ui limits: " + lastError());
  }

  // 10-11: pipes and the null device, inheritable; the read ends are not.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(outRead.out(), outWrite.out(), &inheritable, 0)) {
    return beforeStart("stdout pipe: " + lastError());
  }
  if (!CreatePipe(errRead.out(), errWrite.out(), &inheritable, 0)) {
    return beforeStart("stderr pipe: " + lastError());
  }
  // Only the write ends and the null device may reach the child; the read ends stay with the
  // relays.
  SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);
  // Standard input is the null device, so reads return end of file at once.
  Handle null(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                          OPEN_EXISTING, 0, nullptr));
  if (null.get() == INVALID_HANDLE_VALUE) return beforeStart("open NUL: " + lastError());

  // 12-13: the attribute list: the container, and exactly three handles.
  HANDLE inherited[3] = {null.get(), outWrite.get(), errWrite.get()};
  AttributeList attributes;
  // Two attributes: the security capabilities and the handle list.
  if (std::optional<std::string> failure = attributes.make(2)) {
    return beforeStart("attribute list: " + *failure);
  }
  if (const DWORD error =
          currentSystem().setSecurityCapabilities(attributes.get(), &securityCapabilities);
      error != ERROR_SUCCESS) {
    return beforeStart("security capabilities: " + windowsErrorText(error));
  }
  if (!UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    return beforeStart("handle list: " + lastError());
  }

  // 14: start-up information, command line and working folder as given.
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null.get();
  startup.StartupInfo.hStdOutput = outWrite.get();
  startup.StartupInfo.hStdError = errWrite.get();
  startup.lpAttributeList = attributes.get();
  // A NUL in any child argument or in the folder fails before the start.
  std::optional<std::wstring> commandLine = systemText(composeCommandLine(options.childArgs));
  const std::optional<std::wstring> cwd = systemText(options.cwd);
  if (!commandLine || !cwd) return beforeStart("invalid argument");

  // 15-16: the process, suspended; the launcher's copies of its handles go.
  PROCESS_INFORMATION created{};
  const BOOL started =
      CreateProcessW(nullptr, commandLine->data(), nullptr, nullptr, TRUE, 0x08080004, nullptr,
                     cwd->c_str(), &startup.StartupInfo, &created);
  // The error is saved before the closes below can change it.
  const DWORD createError = GetLastError();
  // The child has its own copies of the write ends. Closing the launcher's copies lets the relays
  // see the pipe end once the child and its descendants close theirs.
  outWrite.close();
  errWrite.close();
  null.close();
  if (!started) return afterStart("CreateProcess: " + windowsErrorText(createError));
  // Declared after the attribute list: closed before it, thread first.
  Handle process(created.hProcess);
  Handle thread(created.hThread);

  // 17-18: into the job before its first instruction, then on its way.
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    const std::string error = lastError();
    TerminateProcess(process.get(), 1);
    return afterStart("AssignProcessToJobObject: " + error);
  }
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    const std::string error = lastError();
    TerminateProcess(process.get(), 1);
    return afterStart("ResumeThread: " + error);
  }

  // 19-21: relays, the wait, then the relays' ends. Processes the command
  // started may hold the pipes open: once it has ended they get a grace
  // period, then everything left in the job is ended.
  Handle outDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle errDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // The relays own the read ends, taken out of their Handles. The events stay owned here.
  std::thread(relayPipe, outRead.release(), GetStdHandle(STD_OUTPUT_HANDLE), outDone.get())
      .detach();
  std::thread(relayPipe, errRead.release(), GetStdHandle(STD_ERROR_HANDLE), errDone.get()).detach();
  if (WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED) {
    const std::string error = lastError();
    outDone.release();  // Still in use by the relays, which are left running.
    errDone.release();
    return afterStart("wait: " + error);
  }
  const HANDLE done[2] = {outDone.get(), errDone.get()};
  // Once the process ends, both relays get up to kRelayGraceMs. On timeout, ending the job closes
  // the pipes its other processes hold, and the wait then completes.
  if (WaitForMultipleObjects(2, done, TRUE, kRelayGraceMs) == WAIT_TIMEOUT) {
    TerminateJobObject(job.get(), 1);
    WaitForMultipleObjects(2, done, TRUE, INFINITE);
  }

  // 22: the exit code, whole.
  DWORD code = 0;
  // The full 32-bit exit code is returned unchanged.
  if (!GetExitCodeProcess(process.get(), &code)) return afterStart("exit code: " + lastError());
  return {code, std::nullopt};
}

}  // namespace tarnwick::sandbox
