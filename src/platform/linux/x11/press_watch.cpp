// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/x11/press_watch.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#undef Status

namespace quillet::linux_backend {

namespace {

// Buttons 4 to 7 are the scroll wheel's: scrolling copies nothing.
bool is_scroll(int button) { return button >= 4 && button <= 7; }

}  // namespace

std::unique_ptr<X11PressWatch> X11PressWatch::start(XWindow window) {
  std::unique_ptr<X11PressWatch> watch(new X11PressWatch(window));
  Display* display = watch->connection_.display();
  if (!display) return nullptr;
  int event_base = 0, error_base = 0;
  if (!XQueryExtension(display, "XInputExtension", &watch->xinput_opcode_, &event_base, &error_base)) return nullptr;
  int major = 2, minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2) return nullptr;

  // The focus changes first, then where the focus is now: the events queued meanwhile, taken
  // in order, end in the same state.
  XSelectInput(display, static_cast<Window>(window), FocusChangeMask);
  watch->focused_ = watch->connection_.focus_within(window);
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawButtonPress);
  XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XSync(display, False);
  return watch;
}

bool X11PressWatch::pressed() {
  auto lock = connection_.lock();
  // Everything the server did before this call is then in the queue.
  XSync(connection_.display(), False);
  take_queued_events();
  return pressed_;
}

void X11PressWatch::take_queued_events() {
  Display* display = connection_.display();
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == FocusIn && event.xfocus.window == window_) focused_ = true;
    // Focus moving to a window inside this one stays in it.
    if (event.type == FocusOut && event.xfocus.window == window_ && event.xfocus.detail != NotifyInferior) {
      focused_ = false;
    }
    if (event.type != GenericEvent || event.xcookie.extension != xinput_opcode_) continue;
    if (!XGetEventData(display, &event.xcookie)) continue;
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    const bool press = event.xcookie.evtype == XI_RawKeyPress ||
                       (event.xcookie.evtype == XI_RawButtonPress && !is_scroll(raw->detail));
    if (press && focused_) pressed_ = true;
    XFreeEventData(display, &event.xcookie);
  }
}

}  // namespace quillet::linux_backend
