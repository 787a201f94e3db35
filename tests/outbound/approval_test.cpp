// SPDX-License-Identifier: GPL-3.0-or-later
#include "outbound/approval.hpp"
#include "outbound/pipeline.hpp"
#include "process_probe.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

namespace quillet {
namespace {

using namespace std::chrono_literals;

TEST(ApprovalRegistry, TokensAreSixtyFourLowercaseHexDigitsAndDistinct) {
  ApprovalRegistry approvals;
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string token = approvals.approve_command("echo hi");
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(ApprovalRegistry, ATokenWorksOnceAndOnlyForItsExactText) {
  ApprovalRegistry approvals;
  const std::string token = approvals.approve_command("wc -w");
  EXPECT_TRUE(approvals.consume(token, "wc -w").ok());
  const Status again = approvals.consume(token, "wc -w");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), kNoMatchingApproval);

  const std::string trailing = approvals.approve_command("wc -w ");
  EXPECT_FALSE(approvals.consume(trailing, "wc -w").ok());
  EXPECT_FALSE(approvals.consume(trailing, "wc -w ").ok()) << "a failed presentation spends the token";

  EXPECT_FALSE(approvals.consume(std::string(64, 'a'), "wc -w").ok());
  EXPECT_EQ(approvals.size(), 0u);
}

TEST(ApprovalRegistry, ALateTokenFailsAndExpiredOnesArePurgedByTheNextApproval) {
  ApprovalRegistry approvals(50ms);
  const std::string late = approvals.approve_command("date");
  approvals.approve_command("never presented");
  std::this_thread::sleep_for(80ms);
  EXPECT_FALSE(approvals.consume(late, "date").ok());
  EXPECT_EQ(approvals.size(), 1u);
  approvals.approve_command("fresh");
  EXPECT_EQ(approvals.size(), 1u);
}

TEST(RunCommandStep, RunsOnlyWithAFreshApprovalAndInTheHomeFolder) {
  test::TempFolder home;
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  ::setenv("HOME", home.path().c_str(), 1);
  ApprovalRegistry approvals;
  const CommandRunner runner;
  const std::string command = "echo ran >> runs; pwd";
  const std::string token = approvals.approve_command(command);

  const auto first = runner.run_command_step(approvals, command, "", token);
  const auto second = runner.run_command_step(approvals, command, "", token);

  old_home ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value().stdout_text, home.path().string() + "\n");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), kNoMatchingApproval);
  std::ifstream runs(home.path() / "runs");
  const std::string ran((std::istreambuf_iterator<char>(runs)), std::istreambuf_iterator<char>());
  EXPECT_EQ(ran, "ran\n") << "the refused second run must not start the command";
}

}  // namespace
}  // namespace quillet
