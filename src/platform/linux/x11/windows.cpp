// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/x11/windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

#include <algorithm>
#include <cctype>

namespace quillet::linux_backend {

namespace {

// _NET_ACTIVE_WINDOW source indication: a request on the user's behalf, like a pager's.
constexpr long kSourceUserAction = 2;

std::string lower(const char* text) {
  std::string result = text ? text : "";
  std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
  return result;
}

// The window manager's active window is `window`; where no window manager names one, the
// input focus is in it.
bool is_active(X11Connection& connection, Window window) {
  Display* display = connection.display();
  const auto active = connection.cardinal_property(DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!active) return connection.focus_within(window);
  return !active->empty() && active->front() == window;
}

bool may_activate(const XEvent& event, Window window, Atom active_window_atom) {
  if (event.type == FocusIn) return event.xfocus.window == window;
  return event.type == PropertyNotify && event.xproperty.atom == active_window_atom;
}

}  // namespace

std::optional<XWindow> X11Windows::active_window_id() {
  Display* display = connection_.display();
  if (!display) return std::nullopt;
  const auto active = connection_.cardinal_property(DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!active || active->empty() || active->front() == None) return std::nullopt;
  return static_cast<Window>(active->front());
}

std::optional<platform::FrontmostApp> X11Windows::active_window() {
  auto lock = connection_.lock();
  const auto window = active_window_id();
  if (!window) return std::nullopt;
  platform::FrontmostApp app{*window, std::nullopt};
  if (const auto pid = connection_.cardinal_property(*window, "_NET_WM_PID", XA_CARDINAL); pid && !pid->empty()) {
    app.pid = static_cast<std::int64_t>(pid->front());
  }
  return app;
}

std::string X11Windows::window_class(platform::WindowId window) {
  auto lock = connection_.lock();
  if (!connection_.display()) return {};
  XClassHint hint{};
  if (!XGetClassHint(connection_.display(), static_cast<Window>(window), &hint)) return {};
  std::string names = lower(hint.res_class) + " " + lower(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  if (hint.res_name) XFree(hint.res_name);
  return names;
}

bool X11Windows::window_exists(platform::WindowId window) {
  auto lock = connection_.lock();
  if (!connection_.display()) return false;
  XWindowAttributes attributes{};
  return XGetWindowAttributes(connection_.display(), static_cast<Window>(window), &attributes) != 0;
}

void X11Windows::activate(platform::WindowId window) {
  auto lock = connection_.lock();
  Display* display = connection_.display();
  if (!display) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(window);
  event.xclient.message_type = connection_.atom("_NET_ACTIVE_WINDOW");
  event.xclient.format = 32;
  event.xclient.data.l[0] = kSourceUserAction;
  event.xclient.data.l[1] = CurrentTime;
  event.xclient.data.l[2] = static_cast<long>(active_window_id().value_or(None));
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

bool X11Windows::wait_until_active(platform::WindowId window, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // A connection of its own: the shared one's other users would take these events.
  X11Connection events;
  Display* display = events.display();
  if (!display) return false;
  const auto target = static_cast<Window>(window);
  const Atom active_window_atom = events.atom("_NET_ACTIVE_WINDOW");
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
  XSelectInput(display, target, FocusChangeMask);
  // Looked at only once the changes are selected, so that none falls between look and wait.
  if (is_active(events, target)) return true;
  while (events.wait_for_event(deadline)) {
    XEvent event;
    XNextEvent(display, &event);
    if (may_activate(event, target, active_window_atom) && is_active(events, target)) return true;
  }
  return false;
}

}  // namespace quillet::linux_backend
