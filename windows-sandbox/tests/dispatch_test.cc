/*
 * Tests dispatch against fake commands that log each call and return preset results, with an
 * output that keeps each write separately. A test can then check the exit status, the exact writes
 * to each stream, and which commands ran. The fake grant and revoke apply the real argument checks
 * before returning their preset failure.
 */
#include "windows-sandbox/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows-sandbox/access_arguments.h"

namespace tarnwick::sandbox {
namespace {

// Records what each command was given; answers as told.
class FakeCommands final : public Commands {
 public:
  RunResult runResult{0, std::nullopt};
  SidResult sidResult{"S-1-15-2-1", std::nullopt};
  ExemptResult exemptResult{true, std::nullopt};
  // Shared by grant, revoke and setup-loopback. It is never set in these tests, so they succeed
  // once their arguments pass.
  Failure failure;  // For grant, revoke and setup-loopback.
  std::vector<std::string> calls;

  RunResult run(const std::vector<std::string>& a) override {
    // The count shows that run received everything after its command word: five words give "run
    // 4".
    calls.push_back("run " + std::to_string(a.size()));
    return runResult;
  }
  Failure grant(const std::vector<std::string>& a) override {
    calls.push_back("grant");
    if (Failure f = checkGrantArguments(a)) return f;
    return failure;
  }
  Failure revoke(const std::vector<std::string>& a) override {
    calls.push_back("revoke");
    if (Failure f = checkRevokeArguments(a)) return f;
    return failure;
  }
  SidResult sid() override {
    calls.push_back("sid");
    return sidResult;
  }
  ExemptResult loopbackExempt() override {
    calls.push_back("loopback-status");
    return exemptResult;
  }
  Failure setupLoopback() override {
    calls.push_back("setup-loopback");
    return failure;
  }
};

// Each write, as made.
class RecordedOutput final : public Output {
 public:
  std::vector<std::string> out;
  std::vector<std::string> err;
  void standardOutput(std::string_view bytes) override { out.emplace_back(bytes); }
  void standardError(std::string_view bytes) override { err.emplace_back(bytes); }
};

// Must match the usage text byte for byte, since the tests compare whole writes.
const std::string kUsage =
    "usage:\n"
    "  tarnwick-sandbox run --cwd <dir> [--write <dir>]... [--read <dir>]... [--network none|all] "
    "-- <exe> [args]...\n"
    "  tarnwick-sandbox grant (--write|--read) <dir>\n"
    "  tarnwick-sandbox revoke <dir>\n"
    "  tarnwick-sandbox sid\n"
    "  tarnwick-sandbox loopback-status\n"
    "  tarnwick-sandbox setup-loopback\n";

TEST(Dispatch, UsageForAMissingOrUnknownCommandWord) {
  // Words match exactly: a change of case, a leading blank or a longer word all count as unknown.
  // No command is called for any of them.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {""}, {"RUN"}, {"Sid"}, {"help"}, {" run"}, {"grants"}}) {
    FakeCommands commands;
    RecordedOutput output;
    EXPECT_EQ(dispatch(arguments, commands, output), 125u);
    EXPECT_EQ(output.err, std::vector<std::string>{kUsage});
    EXPECT_TRUE(output.out.empty());
    EXPECT_TRUE(commands.calls.empty());
  }
}

TEST(Dispatch, StatusesOutputAndFailureLines) {
  {
    FakeCommands commands;
    RecordedOutput output;
    // The extra argument after sid is ignored, and the identifier is written with one newline.
    EXPECT_EQ(dispatch({"sid", "ignored"}, commands, output), 0u);
    EXPECT_EQ(output.out, std::vector<std::string>{"S-1-15-2-1\n"});
    EXPECT_TRUE(output.err.empty());
  }
  {
    FakeCommands commands;
    // When sid fails, nothing goes to standard output, not even the empty identifier.
    commands.sidResult = {"", "no identifier"};
    RecordedOutput output;
    EXPECT_EQ(dispatch({"sid"}, commands, output), 125u);
    EXPECT_EQ(output.err, std::vector<std::string>{"tarnwick-sandbox: no identifier\n"});
    EXPECT_TRUE(output.out.empty());
  }
  {
    FakeCommands commands;
    commands.exemptResult = {false, std::nullopt};
    RecordedOutput output;
    EXPECT_EQ(dispatch({"loopback-status"}, commands, output), 3u);
    EXPECT_TRUE(output.out.empty() && output.err.empty());
  }
  {
    FakeCommands commands;
    RecordedOutput output;
    // One output is reused through this block, so later checks look at err.back() or only at the
    // status.
    EXPECT_EQ(dispatch({"grant", "C:\\w"}, commands, output), 125u);
    EXPECT_EQ(output.err,
              std::vector<std::string>{"tarnwick-sandbox: usage: grant (--write|--read) <dir>\n"});
    EXPECT_EQ(dispatch({"grant", "--WRITE", "C:\\w"}, commands, output), 125u);
    EXPECT_EQ(dispatch({"revoke"}, commands, output), 125u);
    EXPECT_EQ(output.err.back(), "tarnwick-sandbox: usage: revoke <dir>\n");
    // Both succeed because the shared failure is empty.
    EXPECT_EQ(dispatch({"grant", "--read", "C:\\w"}, commands, output), 0u);
    EXPECT_EQ(dispatch({"setup-loopback"}, commands, output), 0u);
  }
  {
    // A complete run passes the confined process's code on whole, even with
    // its highest bit set, and prints nothing of its own.
    FakeCommands commands;
    commands.runResult = {0xC0000005u, std::nullopt};
    RecordedOutput output;
    EXPECT_EQ(dispatch({"run", "--cwd", "x", "--", "y"}, commands, output), 0xC0000005u);
    EXPECT_EQ(commands.calls, std::vector<std::string>{"run 4"});
    EXPECT_TRUE(output.out.empty() && output.err.empty());
    commands.runResult = {126, "CreateProcess: denied"};
    // With a failure, run's own status is kept and exactly one line is written. The earlier
    // successful run wrote nothing, so err holds only this line.
    EXPECT_EQ(dispatch({"run"}, commands, output), 126u);
    EXPECT_EQ(output.err, std::vector<std::string>{"tarnwick-sandbox: CreateProcess: denied\n"});
  }
}

}  // namespace
}  // namespace tarnwick::sandbox
