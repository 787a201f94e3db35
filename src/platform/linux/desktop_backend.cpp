// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/desktop_backend.hpp"

#include "platform/linux/wayland/wayland_desktop.hpp"
#include "platform/linux/x11/x11_desktop.hpp"

#include <gdk/gdkwayland.h>

namespace quillet::linux_backend {

std::unique_ptr<DesktopBackend> make_desktop_backend(EventSink& events) {
  if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) return std::make_unique<WaylandDesktop>(events);
  return std::make_unique<X11Desktop>(events);
}

}  // namespace quillet::linux_backend
