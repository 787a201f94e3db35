// SPDX-License-Identifier: GPL-3.0-or-later
#include "outbound/pipeline.hpp"
#include "process_probe.hpp"
#include "support/own_environment.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quillet {
namespace {

using namespace std::chrono_literals;

const std::string kFffd = "\xEF\xBF\xBD";

// Sets an environment variable (or unsets it with nullopt) for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

class CommandStepTest : public ::testing::Test {
 protected:
  Result<CommandStepResult> run(const std::string& command, const std::string& input = "") {
    return runner_.run_command_step_at(folder_.path(), command, input);
  }

  test::TempFolder folder_;
  ScopedEnv shell_{"SHELL", "/bin/sh"};
  CommandRunner runner_;
};

struct StepCase {
  const char* command;
  std::string input;
  std::string out;
  std::string err;
  int code;
};

TEST_F(CommandStepTest, ReportsOutputAndHowTheShellEnded) {
  const std::vector<StepCase> cases = {
      {"true", "", "", "", 0},
      {"exit 3", "", "", "", 3},
      {"kill -9 $$", "", "", "", -1},
      {"cat", "héllo\nwörld", "héllo\nwörld", "", 0},
      {"cat; echo end", "", "end\n", "", 0},  // empty input: the command sees its end at once
      {"echo oops >&2; exit 1", "", "", "oops\n", 1},
      {"printf 'a\\377b'", "", "a" + kFffd + "b", "", 0},
  };
  for (const auto& c : cases) {
    const auto result = run(c.command, c.input);
    ASSERT_TRUE(result.ok()) << c.command << ": " << result.error();
    EXPECT_EQ(result.value().stdout_text, c.out) << c.command;
    EXPECT_EQ(result.value().stderr_text, c.err) << c.command;
    EXPECT_EQ(result.value().code, c.code) << c.command;
  }
}

TEST_F(CommandStepTest, RunsInTheGivenFolderInAProcessGroupOfItsOwn) {
  const auto result = run("pwd; ps -o pgid= -p $$ | tr -d ' '; echo $$");
  ASSERT_TRUE(result.ok()) << result.error();
  std::istringstream lines(result.value().stdout_text);
  std::string folder, group, shell;
  std::getline(lines, folder);
  std::getline(lines, group);
  std::getline(lines, shell);
  EXPECT_EQ(folder, folder_.path().string());
  EXPECT_EQ(group, shell);
}

TEST_F(CommandStepTest, CapsEachStreamAtTheLimitWithTheMarker) {
  const auto result = run("head -c 300000 /dev/zero | tr '\\0' a");
  ASSERT_TRUE(result.ok()) << result.error();
  const std::string& out = result.value().stdout_text;
  EXPECT_EQ(out.size(), 200'051u);
  EXPECT_EQ(out.find_first_not_of('a'), 200'000u);
  EXPECT_EQ(out.substr(200'000), kTruncationMarker);
}

TEST(CapOutput, CutsOnACharacterBoundary) {
  EXPECT_EQ(kTruncationMarker.size(), 51u);
  const std::string exact(kOutputLimit, 'a');
  EXPECT_EQ(cap_output(exact), exact);
  const std::string straddling = std::string(kOutputLimit - 1, 'a') + "€tail";
  EXPECT_EQ(cap_output(straddling), std::string(kOutputLimit - 1, 'a') + std::string(kTruncationMarker));
}

TEST_F(CommandStepTest, AShellThatCannotStartReportsTheSystemsReason) {
  {
    ScopedEnv missing_shell("SHELL", "/nonexistent/shell");
    const auto result = run("true");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "No such file or directory");
  }
  const auto result = runner_.run_command_step_at(folder_.path() / "missing", "true", "");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "No such file or directory");
}

TEST_F(CommandStepTest, ShellComesFromTheEnvironmentElseAFixedFallback) {
  const std::string fallback = ::access("/bin/zsh", X_OK) == 0 ? "/bin/zsh" : "/bin/sh";
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"/bin/dash", "/bin/dash"},
      {std::nullopt, fallback},
  };
  for (const auto& [shell, expected] : cases) {
    ScopedEnv env("SHELL", shell);
    EXPECT_EQ(login_shell(), expected);
    const auto result = run("echo $0");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().stdout_text, expected + "\n");
  }
}

TEST_F(CommandStepTest, SeesTheUsersEnvironmentWithoutQuilletsOwnTuning) {
  ScopedEnv record("QUILLET_OWN_ENVIRONMENT", std::nullopt);
  ScopedEnv users("QUILLET_TEST_USERS", "the user's");
  ScopedEnv own("QUILLET_TEST_OWN", std::nullopt);
  ScopedEnv plain("QUILLET_TEST_PLAIN", "kept");
  own_environment::set("QUILLET_TEST_USERS", "tuned");
  own_environment::set("QUILLET_TEST_OWN", "tuned");
  own_environment::set("QUILLET_TEST_OWN", "tuned again");  // Quillet's own value is replaced, still hidden
  EXPECT_STREQ(std::getenv("QUILLET_TEST_OWN"), "tuned again");

  const auto result = run("echo \"$QUILLET_TEST_PLAIN|${QUILLET_TEST_OWN-unset}|$QUILLET_TEST_USERS|"
                          "${QUILLET_OWN_ENVIRONMENT-unset}\"");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().stdout_text, "kept|unset|the user's|unset\n");
}

TEST_F(CommandStepTest, ACommandThatIgnoresItsInputDoesNotHurtTheCaller) {
  // Default SIGPIPE disposition: a write into the closed pipe must not end this process.
  const auto previous = std::signal(SIGPIPE, SIG_DFL);
  const auto result = run("exit 0", std::string(8 << 20, 'x'));
  std::signal(SIGPIPE, previous);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().code, 0);
}

TEST(CommandStepTimeLimit, KillsTheWholeGroupOfACommandThatOverruns) {
  test::TempFolder folder;
  ScopedEnv shell("SHELL", "/bin/sh");
  const CommandRunner runner(1s);
  // Ignores a large input (the writer blocks on a full pipe) and leaves a second process behind.
  const auto result =
      runner.run_command_step_at(folder.path(), "echo $$ > group; sleep 30 & sleep 30", std::string(4 << 20, 'x'));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "command timed out after 1s");
  int group = 0;
  std::ifstream(folder.path() / "group") >> group;
  ASSERT_GT(group, 0);
  EXPECT_TRUE(test::eventually([&] { return test::running_members_of_group(group).empty(); }))
      << test::running_members_of_group(group).size() << " processes of the group still run";
}

// A shell that exits while something it started still holds the output pipes (or just
// lives on) finishes with the shell, and nothing of its group outlives the run.
TEST(CommandStepExit, EndsWithTheShellAndTakesItsGroupAlong) {
  test::TempFolder folder;
  ScopedEnv shell("SHELL", "/bin/sh");
  const CommandRunner runner(10s);
  const std::pair<const char*, std::string> cases[] = {
      {"echo $$ > group; sleep 30 & echo started; exit 0", "started\n"},
      {"echo $$ > group; sleep 30 > /dev/null 2>&1 < /dev/null & echo detached", "detached\n"},
  };
  for (const auto& [command, out] : cases) {
    const auto result = runner.run_command_step_at(folder.path(), command, "");
    ASSERT_TRUE(result.ok()) << command << ": " << result.error();
    EXPECT_EQ(result.value().stdout_text, out) << command;
    EXPECT_EQ(result.value().code, 0) << command;
    int group = 0;
    std::ifstream(folder.path() / "group") >> group;
    ASSERT_GT(group, 0);
    EXPECT_TRUE(test::eventually([&] { return test::running_members_of_group(group).empty(); }))
        << command << ": " << test::running_members_of_group(group).size() << " processes of the group still run";
  }
}

// Whether process `pid` still runs the program named in the test (a killed and reaped one is
// gone; its number may even serve another program by now).
bool still_runs(int pid, std::string_view program) {
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  std::string first;
  std::getline(cmdline, first, '\0');
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto after_name = line.rfind(") ");
  const bool zombie = after_name != std::string::npos && line[after_name + 2] == 'Z';
  return first == program && !zombie;
}

// Whatever a command does with its pipes (hands its input to a detached process that never
// reads it, keeps its output open from another session, leaves a process behind in a session
// of its own) the run answers when the shell has ended, or at the time limit, and nothing the
// command started outlives it.
TEST(CommandStepDetached, AnswersInTimeAndEndsEverythingTheCommandStarted) {
  test::TempFolder folder;
  ScopedEnv shell("SHELL", "/bin/sh");
  const CommandRunner runner(2s);
  struct Case {
    const char* command;
    bool times_out;
  };
  const Case cases[] = {
      {"exec 3<&0; setsid sleep 300 <&3 & echo $! >> pids; exit 0", false},
      {"setsid sleep 300 & echo $! >> pids; exit 0", false},
      {"setsid sleep 300 </dev/null >/dev/null 2>&1 & echo $! >> pids; exit 0", false},
      {"setsid sh -c 'sleep 300 & echo $! >> pids; exec sleep 300' </dev/null >/dev/null 2>&1 & "
       "echo $! >> pids; sleep 1; exit 0",
       false},
      {"exec 3<&0; setsid sleep 300 <&3 & echo $! >> pids; exec sleep 300", true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(folder.path() / "pids");
    const auto result = runner.run_command_step_at(folder.path(), c.command, std::string(1 << 20, 'x'));
    if (c.times_out) {
      ASSERT_FALSE(result.ok()) << c.command;
      EXPECT_EQ(result.error(), "command timed out after 2s");
    } else {
      ASSERT_TRUE(result.ok()) << c.command << ": " << result.error();
      EXPECT_EQ(result.value().code, 0) << c.command;
    }
    std::ifstream pids(folder.path() / "pids");
    int count = 0;
    for (int pid = 0; pids >> pid; ++count) EXPECT_FALSE(still_runs(pid, "sleep")) << c.command << ": " << pid;
    EXPECT_GT(count, 0) << c.command;
  }
}

// The process's peak resident memory in KiB since the last reset.
std::size_t peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  }
  return 0;
}

TEST_F(CommandStepTest, HoldsNoMoreThanTheCappedResultWhileOutputArrives) {
  std::ofstream("/proc/self/clear_refs") << "5";  // restarts the peak from the current size
  const std::size_t before = peak_resident_kib();
  const auto result = run("head -c 300000000 /dev/zero | tr '\\0' a");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().stdout_text, std::string(kOutputLimit, 'a') + std::string(kTruncationMarker));
  EXPECT_LT(peak_resident_kib() - before, 64u * 1024) << "KiB more at the peak";
}

// The text comes out as the cap makes it of the whole output, characters and broken bytes
// around the cut included.
TEST_F(CommandStepTest, KeepsWhatTheCappedResultNeeds) {
  const std::string lead(kOutputLimit - 1, 'a');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"head -c 199999 /dev/zero | tr '\\0' a; printf '\\342\\202\\254'; head -c 1000 /dev/zero",
       lead},
      {"head -c 199999 /dev/zero | tr '\\0' a; printf '\\377\\376'; head -c 1000 /dev/zero",
       lead},
  };
  for (const auto& [command, kept] : cases) {
    const auto result = run(command);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().stdout_text, kept + std::string(kTruncationMarker)) << command;
  }
}

}  // namespace
}  // namespace quillet
