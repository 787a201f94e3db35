// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/app/main_thread.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace quillet::linux_backend {

// Starts `start` on the UI thread and waits at most `bound` for it to call its `done` with
// the answer; nothing when the answer does not come in time. Never call it on the UI thread.
template <typename T>
std::optional<T> ask_ui_thread(std::function<void(std::function<void(T)> done)> start, std::chrono::milliseconds bound) {
  struct Answer {
    std::promise<T> promise;
    std::atomic<bool> given{false};
  };
  auto answer = std::make_shared<Answer>();
  auto future = answer->promise.get_future();
  run_on_main([start = std::move(start), answer] {
    start([answer](T value) {
      if (!answer->given.exchange(true)) answer->promise.set_value(std::move(value));
    });
  });
  if (future.wait_for(bound) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// Runs `work` on the UI thread and waits at most `bound` for it to finish.
inline void run_on_ui_thread_and_wait(std::function<void()> work, std::chrono::milliseconds bound) {
  ask_ui_thread<bool>(
      [work = std::move(work)](std::function<void(bool)> done) {
        work();
        done(true);
      },
      bound);
}

}  // namespace quillet::linux_backend
