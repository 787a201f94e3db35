// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace quillet {

// Runs asynchronous commands off the thread that delivers calls, on a bounded set of threads
// started as they are needed and ended after a while without work. Tasks beyond the free
// threads wait in a bounded queue; a task that finds the queue full is refused, so a flood of
// calls costs neither unbounded threads nor unbounded memory. The destructor waits for every
// task accepted.
class TaskRunner {
 public:
  struct Limits {
    std::size_t threads;
    std::size_t queued;
    std::chrono::milliseconds linger{5000};  // how long a thread waits for work before it ends
  };
  // Far more threads than calls a person can have running at once (streams, keyring prompts,
  // command steps), and room for bursts from scripts.
  TaskRunner() : TaskRunner(Limits{128, 4096}) {}
  explicit TaskRunner(Limits limits) : limits_(limits) {}
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  ~TaskRunner();

  // False, with the task dropped unrun, when the queue is full.
  bool spawn(std::function<void()> task);
  // Blocks until a task would be accepted: for callers that can stop reading their input.
  void wait_for_room();
  // Waits for every task accepted so far.
  void join_all();

 private:
  void serve();
  bool start_thread();
  void retire(std::thread::id id);
  void join_retired();

  const Limits limits_;
  std::mutex mutex_;
  std::condition_variable queued_;   // a task arrived, or the runner is stopping
  std::condition_variable settled_;  // a task left the queue or finished
  std::deque<std::function<void()>> queue_;
  std::list<std::thread> threads_;
  std::list<std::thread> retired_;  // threads that ended for want of work, to be joined
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace quillet
