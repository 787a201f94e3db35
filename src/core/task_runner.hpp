// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace quillet {

// Runs asynchronous commands, one thread each, off the thread that delivers calls.
// The destructor waits for every task still running.
class TaskRunner {
 public:
  TaskRunner() = default;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  ~TaskRunner();

  void spawn(std::function<void()> task);
  // Waits for every task spawned so far.
  void join_all();

 private:
  struct Task {
    std::thread thread;
    bool finished = false;
  };
  void reap_finished();

  std::mutex mutex_;
  std::list<std::shared_ptr<Task>> tasks_;
};

}  // namespace quillet
