// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/desktop.hpp"
#include "core/events.hpp"
#include "core/notices.hpp"
#include "core/session_paths.hpp"
#include "platform/linux/web/web_window.hpp"
#include "platform/window_system.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillet::linux_backend {

// Quillet on one kind of desktop session: the floating panel, the global hotkey, selection
// capture and paste-back. Created on the UI thread once GTK has opened its display.
class DesktopBackend {
 public:
  virtual ~DesktopBackend() = default;

  // Turns the panel's window into the floating panel.
  virtual Status init_panel(WebWindow& window) = 0;
  virtual void show_panel() = 0;
  // Shows the panel with `text` as its input instead of a capture.
  virtual void show_panel_with_text(const std::string& text) = 0;
  virtual void hide_panel() = 0;
  // Registers the configured hotkey or the default.
  virtual HotkeyResolution register_startup_hotkey() = 0;
  virtual Status set_hotkey(const std::string& accelerator) = 0;
  virtual Status pause_hotkey(bool paused) = 0;
  // Whether Quillet may read selections; `prompt` also switches the desktop's accessibility
  // support on.
  virtual bool ax_trusted(bool prompt) = 0;
  virtual bool ax_bus_available() = 0;
  // Blocking: run it off the UI thread, whose event loop serves the clipboard.
  virtual std::optional<std::string> capture_selection() = 0;
  virtual PasteAnswer paste_back(const std::string& text) = 0;
  virtual SessionPaths session_paths() = 0;
  // See Desktop::desktop_hotkey.
  virtual std::optional<std::string> desktop_hotkey() { return std::nullopt; }
  // The desktop's own shortcut for Quillet, where Quillet can add it (see Desktop).
  virtual Result<DesktopShortcutState> desktop_shortcut(const std::string& action) {
    if (action != "status") return Result<DesktopShortcutState>::failure("this desktop takes no shortcut from Quillet");
    return DesktopShortcutState{};
  }
  // The user is setting Quillet up (the wizard opened): the moment to ask the desktop for what
  // it asks the user about, rather than in the middle of a capture.
  virtual void setting_up() {}
  // How to find this program's own window by its window id, for capture from its pages.
  // Only X11 names other clients' windows; elsewhere there is nothing to look up.
  virtual void find_own_windows_with(std::function<WebWindow*(platform::WindowId)> /*find*/) {}
};

// The backend for the display GTK opened: Wayland or X11.
std::unique_ptr<DesktopBackend> make_desktop_backend(EventSink& events);

}  // namespace quillet::linux_backend
