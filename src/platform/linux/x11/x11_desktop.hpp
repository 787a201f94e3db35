// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/selection.hpp"
#include "core/events.hpp"
#include "core/hotkey.hpp"
#include "core/panel.hpp"
#include "platform/linux/atspi/atspi_probe.hpp"
#include "platform/linux/desktop_backend.hpp"
#include "platform/linux/services/clipboard_gtk.hpp"
#include "platform/linux/web/web_window.hpp"
#include "platform/linux/x11/connection.hpp"
#include "platform/linux/x11/hotkeys.hpp"
#include "platform/linux/x11/keyboard.hpp"
#include "platform/linux/x11/panel_window.hpp"
#include "platform/linux/x11/windows.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillet::linux_backend {

// Quillet on an X11 desktop: the floating panel, the global hotkey, selection capture and
// paste-back. Create it on the UI thread after GTK is initialised.
class X11Desktop final : public DesktopBackend {
 public:
  explicit X11Desktop(EventSink& events);
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  Status init_panel(WebWindow& window) override;
  void show_panel() override;
  void show_panel_with_text(const std::string& text) override;
  void hide_panel() override;
  HotkeyResolution register_startup_hotkey() override;
  Status set_hotkey(const std::string& accelerator) override;
  Status pause_hotkey(bool paused) override;
  // On X11, reading and copying both need the desktop to let Quillet synthesise keys.
  bool ax_trusted(bool prompt) override;
  bool ax_bus_available() override;
  std::optional<std::string> capture_selection() override;
  PasteAnswer paste_back(const std::string& text) override;
  SessionPaths session_paths() override;
  // How to find this program's own window on an X window, for capture from its pages.
  // Called on the UI thread.
  void find_own_windows_with(std::function<WebWindow*(platform::WindowId)> find) override {
    find_own_ = std::move(find);
  }

 private:
  CaptureContext capture_context();
  std::optional<AxSelection> own_window_selection(platform::WindowId window);
  void spawn_capture(std::uint64_t gen);

  EventSink& events_;
  // The UI thread and the capture and paste threads each have a connection of their own.
  X11Connection ui_connection_;
  X11Connection worker_connection_;
  X11Windows ui_windows_{ui_connection_};
  X11Windows windows_{worker_connection_};
  X11Keyboard keyboard_{worker_connection_};
  GtkClipboardAccess clipboard_;
  std::shared_ptr<AtspiProbe> probe_ = std::make_shared<AtspiProbe>();
  X11Hotkeys shortcuts_;
  GlobalHotkey hotkey_;
  std::unique_ptr<PanelWindow> panel_window_;
  std::unique_ptr<Panel> panel_;
  std::function<WebWindow*(platform::WindowId)> find_own_;
};

}  // namespace quillet::linux_backend
