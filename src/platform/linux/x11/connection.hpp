// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Xlib's types, without Xlib's macros (its "Status" would clash with ours).
struct _XDisplay;

namespace quillet::linux_backend {

using XDisplay = _XDisplay;
using XWindow = unsigned long;
using XAtom = unsigned long;

// A connection to the X server of its own, for work off the UI thread (GTK's connection
// belongs to the UI thread). Each use holds the lock for one short exchange.
class X11Connection {
 public:
  X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;
  ~X11Connection();

  // Null when the server cannot be reached.
  XDisplay* display() const { return display_; }
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
  XAtom atom(const char* name);

  // A 32-bit property of `window` as numbers; nothing when it is missing or of another type.
  std::optional<std::vector<unsigned long>> cardinal_property(XWindow window, const char* name, XAtom type);
  // Whether the input focus is `window` or one of its descendants.
  bool focus_within(XWindow window);
  // Waits until an event is queued, at most until `deadline`; false when none came.
  bool wait_for_event(std::chrono::steady_clock::time_point deadline);

 private:
  XDisplay* display_ = nullptr;
  std::mutex mutex_;
};

}  // namespace quillet::linux_backend
