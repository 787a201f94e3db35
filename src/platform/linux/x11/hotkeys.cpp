// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/x11/hotkeys.hpp"

#include "support/echo.hpp"

#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

#include <cstdio>
#include <exception>

namespace quillet::linux_backend {

namespace {

// Key repeats follow each other (and the press) within this time; a press after a longer
// quiet spell is a new one even if its predecessor's release never came.
constexpr unsigned long kRepeatWindowMs = 1000;

Display* xdisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

unsigned x11_modifiers(unsigned accelerator_modifiers) {
  unsigned mask = 0;
  if (accelerator_modifiers & Accelerator::kControl) mask |= ControlMask;
  if (accelerator_modifiers & Accelerator::kShift) mask |= ShiftMask;
  if (accelerator_modifiers & Accelerator::kAlt) mask |= Mod1Mask;
  if (accelerator_modifiers & Accelerator::kSuper) mask |= Mod4Mask;
  return mask;
}

// The modifier bit a lock key is mapped to, 0 when it is not mapped.
unsigned modifier_of(Display* display, KeySym lock_key) {
  const KeyCode code = XKeysymToKeycode(display, lock_key);
  if (!code) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  unsigned mask = 0;
  for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      if (map->modifiermap[modifier * map->max_keypermod + i] == code) mask = 1u << modifier;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

// Every combination of Caps Lock, Num Lock and Scroll Lock.
std::vector<unsigned> lock_variants(Display* display) {
  const unsigned locks[] = {LockMask, modifier_of(display, XK_Num_Lock), modifier_of(display, XK_Scroll_Lock)};
  std::vector<unsigned> variants{0};
  for (const unsigned lock : locks) {
    if (!lock) continue;
    const auto count = variants.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (!(variants[i] & lock)) variants.push_back(variants[i] | lock);
    }
  }
  return variants;
}

unsigned all_locks(const std::vector<unsigned>& variants) {
  unsigned mask = 0;
  for (const unsigned variant : variants) mask |= variant;
  return mask;
}

}  // namespace

X11Hotkeys::X11Hotkeys() : root_(gdk_get_default_root_window()) { gdk_window_add_filter(root_, filter, this); }

X11Hotkeys::~X11Hotkeys() {
  unregister_all();
  gdk_window_remove_filter(root_, filter, this);
}

void X11Hotkeys::ungrab(const Grab& grab) {
  Display* display = xdisplay();
  for (const unsigned variant : grab.lock_variants) {
    XUngrabKey(display, static_cast<int>(grab.keycode), grab.modifiers | variant, DefaultRootWindow(display));
  }
}

Status X11Hotkeys::unregister_all() {
  if (!grab_) return Done{};
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  ungrab(*grab_);
  const int error = gdk_x11_display_error_trap_pop(display);
  grab_.reset();
  if (error) return Status::failure("the X server refused to release the hotkey (X error " + std::to_string(error) + ")");
  return Done{};
}

Status X11Hotkeys::register_shortcut(const std::string& accelerator, std::function<void()> on_press) {
  const auto parsed = parse_accelerator(accelerator);
  if (!parsed.ok()) return Status::failure(parsed.error());
  Display* display = xdisplay();
  int min_keycode = 0, max_keycode = 0;
  XDisplayKeycodes(display, &min_keycode, &max_keycode);
  const unsigned keycode = parsed.value().x11_keycode();
  if (keycode < static_cast<unsigned>(min_keycode) || keycode > static_cast<unsigned>(max_keycode)) {
    return Status::failure("cannot use " + debug_quoted(accelerator) + " as a hotkey: this keyboard has no " +
                           parsed.value().key + " key");
  }
  Grab grab{keycode, x11_modifiers(parsed.value().modifiers), lock_variants(display), std::move(on_press)};

  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  for (const unsigned variant : grab.lock_variants) {
    XGrabKey(display, static_cast<int>(keycode), grab.modifiers | variant, DefaultRootWindow(display), False,
             GrabModeAsync, GrabModeAsync);
  }
  const int error = gdk_x11_display_error_trap_pop(gdk_display);
  if (error) {
    // Release the variants that did succeed.
    gdk_x11_display_error_trap_push(gdk_display);
    ungrab(grab);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    if (error == BadAccess) return Status::failure(accelerator + " is already taken by another application");
    return Status::failure("the X server refused the hotkey " + clip_echo(accelerator) + " (X error " + std::to_string(error) + ")");
  }
  grab_ = std::move(grab);
  return Done{};
}

GdkFilterReturn X11Hotkeys::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  // Nothing may unwind into GDK's C code.
  try {
    return static_cast<X11Hotkeys*>(self)->handle(xevent);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillet: the hotkey handler failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "quillet: the hotkey handler failed\n");
  }
  return GDK_FILTER_REMOVE;
}

GdkFilterReturn X11Hotkeys::handle(void* raw) {
  const auto* event = static_cast<XEvent*>(raw);
  if (!grab_ || (event->type != KeyPress && event->type != KeyRelease)) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event->xkey;
  if (key.keycode != grab_->keycode) return GDK_FILTER_CONTINUE;
  if (event->type == KeyRelease) {
    grab_->held = false;
    return GDK_FILTER_REMOVE;
  }
  if ((key.state & ~all_locks(grab_->lock_variants)) != grab_->modifiers) return GDK_FILTER_CONTINUE;
  // Holding the keys repeats the press; one press is one toggle.
  const bool repeat = grab_->held && key.time - grab_->last_press < kRepeatWindowMs;
  grab_->last_press = key.time;
  if (repeat) return GDK_FILTER_REMOVE;
  grab_->held = true;
  const auto on_press = grab_->on_press;  // the handler may register another hotkey
  on_press();
  return GDK_FILTER_REMOVE;
}

}  // namespace quillet::linux_backend
