// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/task_runner.hpp"

#include "app_process.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace quillet {
namespace {

TEST(TaskRunner, RunsEveryAcceptedTaskOnNoMoreThreadsThanItsLimit) {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> running{0};
  std::atomic<int> most_at_once{0};
  std::atomic<int> done{0};
  {
    TaskRunner runner(TaskRunner::Limits{3, 100'000});
    for (int i = 0; i < 20'000; ++i) {
      ASSERT_TRUE(runner.spawn([&] {
        const int now = ++running;
        for (int seen = most_at_once; now > seen && !most_at_once.compare_exchange_weak(seen, now);) {
        }
        {
          std::lock_guard lock(mutex);
          threads.insert(std::this_thread::get_id());
        }
        --running;
        ++done;
      }));
    }
    runner.join_all();
    EXPECT_EQ(done, 20'000);
  }
  EXPECT_LE(threads.size(), 3u);
  EXPECT_LE(most_at_once, 3);
}

TEST(TaskRunner, AFullQueueRefusesAndRoomReturnsAsTasksFinish) {
  TaskRunner runner(TaskRunner::Limits{1, 2});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  const auto blocked = [&] {
    ++started;
    released.wait();
  };
  ASSERT_TRUE(runner.spawn(blocked));
  while (started == 0) std::this_thread::yield();
  EXPECT_TRUE(runner.spawn(blocked));
  EXPECT_TRUE(runner.spawn(blocked));
  EXPECT_FALSE(runner.spawn(blocked));

  std::atomic<bool> room{false};
  std::thread waiter([&] {
    runner.wait_for_room();
    room = true;
  });
  release.set_value();
  waiter.join();
  EXPECT_TRUE(room);
  runner.join_all();
  EXPECT_EQ(started, 3);
  EXPECT_TRUE(runner.spawn([] {}));
}

std::size_t threads_of_this_process() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

TEST(TaskRunner, ThreadsWithoutWorkEndAndNewWorkStartsThemAgain) {
  const std::size_t before = threads_of_this_process();
  TaskRunner runner(TaskRunner::Limits{4, 100, std::chrono::milliseconds(50)});
  for (int round = 0; round < 2; ++round) {
    std::atomic<int> done{0};
    for (int i = 0; i < 8; ++i) {
      ASSERT_TRUE(runner.spawn([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++done;
      }));
    }
    runner.join_all();
    EXPECT_EQ(done, 8);
    EXPECT_TRUE(testing::eventually([&] { return threads_of_this_process() <= before; }, std::chrono::seconds(30)))
        << threads_of_this_process() << " threads, " << before << " before";
  }
}

TEST(TaskRunner, TheDestructorWaitsForQueuedTasks) {
  std::atomic<int> done{0};
  {
    TaskRunner runner(TaskRunner::Limits{2, 64});
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(runner.spawn([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++done;
      }));
    }
  }
  EXPECT_EQ(done, 50);
}

}  // namespace
}  // namespace quillet
