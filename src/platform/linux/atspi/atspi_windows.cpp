// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/atspi/atspi_windows.hpp"

namespace quillet::linux_backend {

std::optional<platform::FrontmostApp> AtspiWindows::active_window() {
  const auto pid = probe_->active_application(own_pid_);
  if (!pid) return std::nullopt;
  return platform::FrontmostApp{0, pid};
}

}  // namespace quillet::linux_backend
