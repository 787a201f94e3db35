// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/task_runner.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace quillet {

TaskRunner::~TaskRunner() { join_all(); }

void TaskRunner::join_all() {
  std::list<std::shared_ptr<Task>> remaining;
  {
    std::lock_guard lock(mutex_);
    remaining.swap(tasks_);
  }
  for (auto& task : remaining) {
    if (task->thread.joinable()) task->thread.join();
  }
}

void TaskRunner::reap_finished() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if ((*it)->finished) {
      (*it)->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

void TaskRunner::spawn(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  reap_finished();
  auto task = std::make_shared<Task>();
  try {
    task->thread = std::thread([this, task, work = std::move(work)] {
      work();
      std::lock_guard done(mutex_);
      task->finished = true;
    });
  } catch (const std::system_error& error) {
    // A thread that cannot be started is the one fatal failure after start-up.
    std::fprintf(stderr, "quillet: unable to start a task thread: %s\n", error.what());
    std::abort();
  }
  tasks_.push_back(std::move(task));
}

}  // namespace quillet
