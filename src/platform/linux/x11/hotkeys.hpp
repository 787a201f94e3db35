// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/hotkey.hpp"
#include "platform/global_shortcuts.hpp"

#include <gdk/gdk.h>

#include <functional>
#include <optional>
#include <vector>

namespace quillet::linux_backend {

// Global shortcuts as passive key grabs on the root window of GTK's display, one for
// every combination of the lock modifiers so Caps Lock or Num Lock do not disable them.
class X11Hotkeys final : public platform::GlobalShortcuts {
 public:
  X11Hotkeys();
  X11Hotkeys(const X11Hotkeys&) = delete;
  X11Hotkeys& operator=(const X11Hotkeys&) = delete;
  ~X11Hotkeys() override;

  Status unregister_all() override;
  Status register_shortcut(const std::string& accelerator, std::function<void()> on_press) override;

 private:
  struct Grab {
    unsigned keycode = 0;
    unsigned modifiers = 0;  // X modifier mask without the lock modifiers
    std::vector<unsigned> lock_variants;
    std::function<void()> on_press;
    bool held = false;  // between a press and its release, to skip auto-repeat
    unsigned long last_press = 0;  // X server time of the last press or repeat
  };

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self);
  GdkFilterReturn handle(void* xevent);
  void ungrab(const Grab& grab);

  GdkWindow* root_;
  std::optional<Grab> grab_;
};

}  // namespace quillet::linux_backend
