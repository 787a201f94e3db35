// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

namespace quillet {

// In-memory update coordination between windows; false at every start, never stored.
class UpdateFlags {
 public:
  void dismiss() { UPDATE_DISMISSED.store(true, std::memory_order_relaxed); }
  bool dismissed() const { return UPDATE_DISMISSED.load(std::memory_order_relaxed); }

  // True when the caller now holds the install lock.
  bool acquire_install_lock() {
    bool expected = false;
    return INSTALL_IN_PROGRESS.compare_exchange_strong(expected, true, std::memory_order_acq_rel,
                                                       std::memory_order_acquire);
  }
  void release_install_lock() { INSTALL_IN_PROGRESS.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> UPDATE_DISMISSED{false};
  std::atomic<bool> INSTALL_IN_PROGRESS{false};
};

}  // namespace quillet
