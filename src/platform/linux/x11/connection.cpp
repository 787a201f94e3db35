// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/x11/connection.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

#include <poll.h>

#include <cerrno>

namespace quillet::linux_backend {

X11Connection::X11Connection() : display_(XOpenDisplay(nullptr)) {}

X11Connection::~X11Connection() {
  if (display_) XCloseDisplay(display_);
}

XAtom X11Connection::atom(const char* name) { return XInternAtom(display_, name, False); }

std::optional<std::vector<unsigned long>> X11Connection::cardinal_property(XWindow window, const char* name,
                                                                           XAtom type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display_, window, atom(name), 0, 1024, False, type, &actual_type,
                                        &actual_format, &count, &remaining, &data);
  if (status != Success || actual_type != type || actual_format != 32 || !data) {
    if (data) XFree(data);
    return std::nullopt;
  }
  // Xlib hands 32-bit items over as longs.
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  std::vector<unsigned long> values(items, items + count);
  XFree(data);
  return values;
}

bool X11Connection::focus_within(XWindow window) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  const Window root = DefaultRootWindow(display_);
  // None and PointerRoot are no window; a window gone meanwhile ends the walk.
  while (focus != None && focus != PointerRoot && focus != root) {
    if (focus == window) return true;
    Window parent = None;
    Window root_of = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, focus, &root_of, &parent, &children, &count)) return false;
    if (children) XFree(children);
    focus = parent;
  }
  return false;
}

bool X11Connection::wait_for_event(std::chrono::steady_clock::time_point deadline) {
  while (XPending(display_) == 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd readable{ConnectionNumber(display_), POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
  return true;
}

}  // namespace quillet::linux_backend
