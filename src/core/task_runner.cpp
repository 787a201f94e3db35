// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/task_runner.hpp"

#include <system_error>

namespace quillet {

TaskRunner::~TaskRunner() {
  join_all();
  std::list<std::thread> all;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;  // from now on no thread retires itself: each leaves threads_ as it is
    all.splice(all.end(), threads_);
    all.splice(all.end(), retired_);
  }
  queued_.notify_all();
  for (auto& thread : all) thread.join();
}

void TaskRunner::join_all() {
  std::unique_lock lock(mutex_);
  settled_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void TaskRunner::wait_for_room() {
  std::unique_lock lock(mutex_);
  settled_.wait(lock, [this] { return queue_.size() < limits_.queued; });
}

// Called with the lock held. A thread that cannot be started leaves the task to the threads
// already there; with none at all the task cannot run.
bool TaskRunner::start_thread() {
  try {
    threads_.emplace_back([this] { serve(); });
    return true;
  } catch (const std::system_error&) {
    return !threads_.empty();
  }
}

// Called with the lock held. A retired thread has left its loop and given up the lock for
// good, so joining it here is short.
void TaskRunner::join_retired() {
  for (auto& thread : retired_) thread.join();
  retired_.clear();
}

// Called with the lock held, by the thread itself.
void TaskRunner::retire(std::thread::id id) {
  for (auto it = threads_.begin(); it != threads_.end(); ++it) {
    if (it->get_id() == id) {
      retired_.splice(retired_.end(), threads_, it);
      return;
    }
  }
}

bool TaskRunner::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    join_retired();
    if (queue_.size() >= limits_.queued) return false;
    const bool all_spoken_for = queue_.size() >= idle_;  // every idle thread has a task already
    if (all_spoken_for && threads_.size() < limits_.threads && !start_thread()) return false;
    queue_.push_back(std::move(task));
  }
  queued_.notify_one();
  return true;
}

void TaskRunner::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    queued_.wait_for(lock, limits_.linger, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) {  // stopping, or no work for a while
      if (!stopping_) retire(std::this_thread::get_id());
      return;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    settled_.notify_all();
    task();
    task = nullptr;  // whatever the task held goes before it counts as finished
    lock.lock();
    --running_;
    settled_.notify_all();
  }
}

}  // namespace quillet
