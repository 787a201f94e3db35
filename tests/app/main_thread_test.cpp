// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/app/main_thread.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <thread>
#include <vector>

namespace quillet {
namespace {

using linux_backend::run_on_main;

// Work handed over by another thread runs on the main loop's thread, in the order it was handed
// over, even while the main loop is between iterations (nobody owns the context then).
TEST(RunOnMain, WorkFromAnotherThreadWaitsForTheMainLoopAndKeepsItsOrder) {
  const std::thread::id main_id = std::this_thread::get_id();
  std::vector<std::pair<int, std::thread::id>> ran;
  std::thread([&ran] {
    for (int i = 0; i < 50; ++i) run_on_main([&ran, i] { ran.emplace_back(i, std::this_thread::get_id()); });
  }).join();
  EXPECT_TRUE(ran.empty());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  ASSERT_EQ(ran.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(ran[i].first, i);
    EXPECT_EQ(ran[i].second, main_id);
  }
}

TEST(RunOnMain, WorkFromTheRunningMainLoopRunsAtOnce) {
  bool nested_ran = false;
  run_on_main([&nested_ran] {
    run_on_main([&nested_ran] { nested_ran = true; });
    EXPECT_TRUE(nested_ran);
  });
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_TRUE(nested_ran);
}

}  // namespace
}  // namespace quillet
