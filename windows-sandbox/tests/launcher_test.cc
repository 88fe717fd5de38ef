// tarnwick-sandbox.exe as the host runs it, under Wine: its exact bytes on
// standard output and standard error, and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Launch {
  std::string out;
  std::string err;
  int64_t status = -1;  // The whole 32-bit exit code; -1 when it could not be read.
};

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string contentsOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Runs program under Wine with arguments, through the test parent that
// records its whole exit code (Wine hands only the low eight bits on).
Launch launch(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& environment = "", const std::string& folder = "") {
  const std::string dir = ::testing::TempDir();
  const std::string codeFile = dir + "launch.code";
  std::remove(codeFile.c_str());
  std::string command = (folder.empty() ? "" : "cd " + shellQuoted(folder) + " && ") +
                        "WINEPREFIX=" + shellQuoted(TARNWICK_WINE_PREFIX) + " WINEDEBUG=-all " +
                        environment + " " + shellQuoted(TARNWICK_WINE) + " " +
                        shellQuoted(TARNWICK_EXIT_CODE_PARENT) + " " +
                        shellQuoted("Z:" + codeFile) + " " + shellQuoted(program);
  for (const std::string& a : arguments) command += " " + shellQuoted(a);
  command += " > " + dir + "launch.out 2> " + dir + "launch.err < /dev/null";
  const int raw = std::system(command.c_str());
  Launch result;
  const std::string code = contentsOf(codeFile);
  if (raw != -1 && WIFEXITED(raw) && WEXITSTATUS(raw) == 0 && !code.empty()) {
    result.status = std::stoll(code);
  }
  result.out = contentsOf(dir + "launch.out");
  result.err = contentsOf(dir + "launch.err");
  return result;
}

Launch launch(const std::vector<std::string>& arguments) {
  return launch(TARNWICK_SANDBOX_EXE, arguments);
}

TEST(Launcher, TheTestParentSeesWholeExitCodes) {
  EXPECT_EQ(launch(TARNWICK_EXIT_WITH, {"3221225477"}).status, 3221225477);
  EXPECT_EQ(launch(TARNWICK_EXIT_WITH, {"126"}).status, 126);
}

const std::string kUsage =
    "usage:\n"
    "  tarnwick-sandbox run --cwd <dir> [--write <dir>]... [--read <dir>]... [--network none|all] "
    "-- <exe> [args]...\n"
    "  tarnwick-sandbox grant (--write|--read) <dir>\n"
    "  tarnwick-sandbox revoke <dir>\n"
    "  tarnwick-sandbox sid\n"
    "  tarnwick-sandbox loopback-status\n"
    "  tarnwick-sandbox setup-loopback\n";

TEST(Launcher, UsageForAMissingOrUnknownCommandWord) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"RUN"}, {"Grant", "--write", "C:\\w"}}) {
    const Launch l = launch(arguments);
    EXPECT_EQ(l.status, 125);
    EXPECT_EQ(l.out, "");
    EXPECT_EQ(l.err, kUsage) << "exact bytes, no carriage returns";
  }
}

TEST(Launcher, FailureLinesOfArgumentChecks) {
  const Launch grant = launch({"grant", "C:\\w"});
  EXPECT_EQ(grant.status, 125);
  EXPECT_EQ(grant.out, "");
  EXPECT_EQ(grant.err, "tarnwick-sandbox: usage: grant (--write|--read) <dir>\n");

  const Launch flag = launch({"run", "--cwd", "C:\\w", "--cwd=C:\\w\t\xc3\xa9"});
  EXPECT_EQ(flag.status, 125);
  EXPECT_EQ(flag.err, "tarnwick-sandbox: unknown flag \"--cwd=C:\\\\w\\t\xc3\xa9\"\n");

  const Launch value = launch({"run", "--cwd"});
  EXPECT_EQ(value.err, "tarnwick-sandbox: --cwd needs a value\n");
  EXPECT_EQ(value.status, 125);
}

// Wine's userenv.dll has no AppContainer functions: the binding's failure
// is the command's, with the system's text after it.
TEST(Launcher, SidWithoutTheProfileFunctions) {
  const Launch l = launch({"sid", "ignored"});
  EXPECT_EQ(l.status, 125);
  EXPECT_EQ(l.out, "");
  const std::string prefix =
      "tarnwick-sandbox: Failed to find DeriveAppContainerSidFromAppContainerName procedure in "
      "userenv.dll: ";
  EXPECT_EQ(l.err.rfind(prefix, 0), 0u) << l.err;
  EXPECT_GT(l.err.size(), prefix.size() + 1);
  EXPECT_EQ(l.err.back(), '\n');
  EXPECT_EQ(l.err.find('\r'), std::string::npos);
}

// "grant" and "revoke" check their arguments, then ask for the identifier
// before they touch any folder: under Wine that fails, and nothing is made.
TEST(Launcher, GrantAsksForTheIdentifierBeforeTouchingTheFolder) {
  const Launch usage = launch({"revoke"});
  EXPECT_EQ(usage.err, "tarnwick-sandbox: usage: revoke <dir>\n");
  EXPECT_EQ(usage.status, 125);

  const Launch l = launch({"grant", "--write", "C:\\tarnwick-never-made\\x"});
  EXPECT_EQ(l.status, 125);
  EXPECT_EQ(
      l.err.rfind("tarnwick-sandbox: Failed to find DeriveAppContainerSidFromAppContainerName", 0),
      0u)
      << l.err;
  std::ifstream made(std::string(TARNWICK_WINE_PREFIX) + "/drive_c/tarnwick-never-made");
  EXPECT_FALSE(made.is_open());
}

// "run" followed under Wine through the launcher over the fake system
// (Wine has no AppContainer, so the command runs unconfined there).
std::string windowsPath(const std::string& linuxPath) { return "Z:" + linuxPath; }

Launch runChild(const std::string& cwd, const std::vector<std::string>& childArguments) {
  std::vector<std::string> arguments{"run", "--cwd", cwd, "--", windowsPath(TARNWICK_CHILD)};
  arguments.insert(arguments.end(), childArguments.begin(), childArguments.end());
  return launch(TARNWICK_FAKE_LAUNCHER, arguments);
}

TEST(LauncherRun, RelaysBothStreamsAndTheExitCode) {
  const Launch l = runChild("C:\\tarnwick-run", {"both", "out \xc3\xa9\n", "err\r\n", "7"});
  EXPECT_EQ(l.status, 7);
  EXPECT_EQ(l.out, "out \xc3\xa9\n");
  EXPECT_EQ(l.err, "err\r\n");
  EXPECT_EQ(runChild("C:\\tarnwick-run", {"both", "", "", "3221225477"}).status, 3221225477);
}

TEST(LauncherRun, StandardInputIsAtItsEnd) {
  EXPECT_EQ(runChild("C:\\tarnwick-run", {"stdin"}).out, "end of data");
}

TEST(LauncherRun, ArgumentsArriveExactly) {
  const Launch l = runChild("C:\\tarnwick-run", {"args", "a b", "say \"hi\"", "C:\\dir\\", "x y\\",
                                                 "", "tab\there", "\\\"q"});
  EXPECT_EQ(l.out, "[a b][say \"hi\"][C:\\dir\\][x y\\][][tab\there][\\\"q]");
  EXPECT_EQ(l.status, 0);
}

TEST(LauncherRun, AMissingProgramFailsAfterTheGrants) {
  const Launch l = launch(TARNWICK_FAKE_LAUNCHER, {"run", "--cwd", "C:\\tarnwick-granted\\w", "--",
                                                   "C:\\no-such-program.exe"});
  EXPECT_EQ(l.status, 126);
  EXPECT_EQ(l.err.rfind("tarnwick-sandbox: CreateProcess: ", 0), 0u) << l.err;
  // The working folder was created and granted before the start failed.
  std::ifstream granted(std::string(TARNWICK_WINE_PREFIX) + "/drive_c/tarnwick-granted/w");
  EXPECT_TRUE(granted.is_open());
}

// A process the command started that keeps the output pipe open does not
// hold the launcher: after the grace period it is ended with the job.
TEST(LauncherRun, AGrandchildHoldingThePipeDoesNotHang) {
  const auto start = std::chrono::steady_clock::now();
  const Launch l = runChild("C:\\tarnwick-run", {"holder"});
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.out, "started");
  EXPECT_LT(seconds.count(), 30) << "the grandchild sleeps for a minute";
}

// The loopback commands against a stand-in for the network isolation tool,
// with the fake system's container (S-1-15-2-1).
class LauncherLoopback : public ::testing::Test {
 protected:
  // The environment that puts the stand-in on the search path, listing
  // listing and ending with status.
  std::string standIn(const std::string& listing, int status = 0) {
    const std::string file = ::testing::TempDir() + "listing.txt";
    std::ofstream(file, std::ios::binary) << listing;
    return "WINEPATH=" + shellQuoted(windowsPath(TARNWICK_STANDIN_DIR)) +
           " TARNWICK_STANDIN_LISTING=" + shellQuoted(file) +
           " TARNWICK_STANDIN_STATUS=" + std::to_string(status);
  }
};

TEST_F(LauncherLoopback, StatusFromTheListing) {
  const Launch exempt =
      launch(TARNWICK_FAKE_LAUNCHER, {"loopback-status"}, standIn("AppContainer: s-1-15-2-1\r\n"));
  EXPECT_EQ(exempt.status, 0);
  EXPECT_EQ(exempt.out + exempt.err, "");
  const Launch missing =
      launch(TARNWICK_FAKE_LAUNCHER, {"loopback-status"}, standIn("no containers\r\n"));
  EXPECT_EQ(missing.status, 3);
  EXPECT_EQ(missing.out + missing.err, "");
}

TEST_F(LauncherLoopback, ToolFailures) {
  const Launch failed = launch(TARNWICK_FAKE_LAUNCHER, {"loopback-status"}, standIn("", 5));
  EXPECT_EQ(failed.status, 125);
  EXPECT_EQ(failed.err, "tarnwick-sandbox: CheckNetIsolation: exit status 5\n");
  const Launch notFound = launch(TARNWICK_FAKE_LAUNCHER, {"loopback-status"});
  EXPECT_EQ(notFound.status, 125);
  EXPECT_EQ(notFound.err,
            "tarnwick-sandbox: CheckNetIsolation: exec: \"CheckNetIsolation.exe\": executable "
            "file not found in %PATH%\n");
  const Launch here = launch(TARNWICK_FAKE_LAUNCHER, {"loopback-status"}, "", TARNWICK_STANDIN_DIR);
  EXPECT_EQ(here.status, 125);
  EXPECT_EQ(here.err,
            "tarnwick-sandbox: CheckNetIsolation: exec: \"CheckNetIsolation.exe\": cannot run "
            "executable found relative to current directory\n");
}

TEST_F(LauncherLoopback, SetupStartsTheToolElevated) {
  const std::string log = ::testing::TempDir() + "elevation.txt";
  std::remove(log.c_str());
  const Launch started = launch(TARNWICK_FAKE_LAUNCHER, {"setup-loopback"},
                                "TARNWICK_FAKE_ELEVATION_LOG=" + shellQuoted(windowsPath(log)));
  EXPECT_EQ(started.status, 0);
  EXPECT_EQ(started.out + started.err, "");
  EXPECT_EQ(contentsOf(log), "CheckNetIsolation.exe|LoopbackExempt -a -p=S-1-15-2-1");
  const Launch refused =
      launch(TARNWICK_FAKE_LAUNCHER, {"setup-loopback"}, "TARNWICK_FAKE_ELEVATION=refuse");
  EXPECT_EQ(refused.status, 125);
  EXPECT_EQ(refused.err.rfind("tarnwick-sandbox: elevation refused or failed: ", 0), 0u)
      << refused.err;
}

}  // namespace
