// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quillet {

// Keeps calls in the order they arrived while they run off the thread that delivered them:
// a call takes its place when it is dispatched and runs once every earlier one has finished.
// Every place taken must be run, or the calls behind it wait forever.
class OrderedLane {
 public:
  using Place = std::uint64_t;

  Place take_place() {
    std::lock_guard lock(mutex_);
    return next_++;
  }

  template <typename Work>
  auto run_in_turn(Place place, Work work) {
    {
      std::unique_lock lock(mutex_);
      turn_.wait(lock, [&] { return serving_ == place; });
    }
    const Advance advance{*this};
    return work();
  }

 private:
  struct Advance {
    OrderedLane& lane;
    ~Advance() {
      std::lock_guard lock(lane.mutex_);
      ++lane.serving_;
      lane.turn_.notify_all();
    }
  };

  std::mutex mutex_;
  std::condition_variable turn_;
  Place next_ = 0;
  Place serving_ = 0;
};

}  // namespace quillet
