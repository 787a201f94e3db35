// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/page_recovery.hpp"

namespace quillet {

PageRecovery::Action PageRecovery::on_process_ended(Clock::time_point now) {
  while (!recent_ends_.empty() && now - recent_ends_.front() >= kWindow) recent_ends_.pop_front();
  recent_ends_.push_back(now);
  return static_cast<int>(recent_ends_.size()) > kEndsAllowed ? Action::give_up : Action::reload;
}

}  // namespace quillet
