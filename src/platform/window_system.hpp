// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quillet::platform {

// An X11 window id; 0 is no window.
using WindowId = std::uint64_t;

// The application the user was working in: its focused top-level window and, when the
// window names it, its process id.
struct FrontmostApp {
  WindowId window = 0;
  std::optional<std::int64_t> pid;

  bool operator==(const FrontmostApp&) const = default;
};

// The window manager's view of the desktop's windows. Callable from any thread.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual std::optional<FrontmostApp> active_window() = 0;
  // The window's class and instance names ("res_class" and "res_name"), lower-cased and
  // joined by a space; empty when the window has none or is gone.
  virtual std::string window_class(WindowId window) = 0;
  virtual bool window_exists(WindowId window) = 0;
  // Asks the window manager to activate the window; the outcome is not reported.
  virtual void activate(WindowId window) = 0;
  // Waits until `window` is the active window, at most `bound`; true when it is.
  virtual bool wait_until_active(WindowId window, std::chrono::milliseconds bound) = 0;
};

}  // namespace quillet::platform
