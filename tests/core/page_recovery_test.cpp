// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/page_recovery.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Action = PageRecovery::Action;

struct Case {
  const char* name;
  std::vector<std::chrono::seconds> ends;  // when the process ended, from the start
  Action last;
};

TEST(PageRecovery, ReloadsUntilTheProcessKeepsEnding) {
  const std::vector<Case> cases = {
      {"a single end", {0s}, Action::reload},
      {"three ends within a minute", {0s, 1s, 2s}, Action::reload},
      {"a fourth within a minute", {0s, 1s, 2s, 3s}, Action::give_up},
      {"ends spread over hours", {0s, 100s, 200s, 300s, 400s}, Action::reload},
      {"old ends age out", {0s, 1s, 2s, 61s}, Action::reload},
      {"a loop after a quiet spell", {0s, 100s, 101s, 102s, 103s}, Action::give_up},
  };
  for (const auto& [name, ends, last] : cases) {
    PageRecovery recovery;
    const auto start = PageRecovery::Clock::time_point{} + 1000s;
    Action action = Action::reload;
    for (const auto end : ends) action = recovery.on_process_ended(start + end);
    EXPECT_EQ(action, last) << name;
  }
}

}  // namespace
}  // namespace quillet
