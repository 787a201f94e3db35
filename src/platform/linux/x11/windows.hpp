// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/x11/connection.hpp"
#include "platform/window_system.hpp"

namespace quillet::linux_backend {

// The window manager's windows through EWMH: the active window, its process and class.
class X11Windows final : public platform::WindowSystem {
 public:
  explicit X11Windows(X11Connection& connection) : connection_(connection) {}

  std::optional<platform::FrontmostApp> active_window() override;
  std::string window_class(platform::WindowId window) override;
  bool window_exists(platform::WindowId window) override;
  void activate(platform::WindowId window) override;
  bool wait_until_active(platform::WindowId window, std::chrono::milliseconds bound) override;

 private:
  std::optional<XWindow> active_window_id();

  X11Connection& connection_;
};

}  // namespace quillet::linux_backend
