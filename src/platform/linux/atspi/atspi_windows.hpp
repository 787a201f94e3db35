// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/atspi/atspi_probe.hpp"
#include "platform/window_system.hpp"

#include <memory>

namespace quillet::linux_backend {

// The desktop's windows as far as a Wayland client may know them: no window ids, no
// activation of other clients. The application in front is the one whose window the
// accessibility interface reports active.
class AtspiWindows final : public platform::WindowSystem {
 public:
  AtspiWindows(std::shared_ptr<AtspiProbe> probe, std::int64_t own_pid) : probe_(std::move(probe)), own_pid_(own_pid) {}

  // The application with the active window, named by its process id (window 0).
  std::optional<platform::FrontmostApp> active_window() override;
  // Wayland shows clients no other client's window class.
  std::string window_class(platform::WindowId) override { return {}; }
  bool window_exists(platform::WindowId) override { return false; }
  // Wayland lets no client activate another: the compositor decides.
  void activate(platform::WindowId) override {}
  bool wait_until_active(platform::WindowId, std::chrono::milliseconds) override { return false; }

 private:
  std::shared_ptr<AtspiProbe> probe_;
  std::int64_t own_pid_;
};

}  // namespace quillet::linux_backend
