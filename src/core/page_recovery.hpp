// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <deque>

namespace quillet {

// Decides what a window does when the process showing its page ends: load the page again, so
// the window keeps working, unless the process keeps ending; then the window stays as it is
// and the user is told once.
class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Action { reload, give_up };

  static constexpr int kEndsAllowed = 3;
  static constexpr std::chrono::seconds kWindow{60};

  Action on_process_ended(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_ends_;
};

}  // namespace quillet
