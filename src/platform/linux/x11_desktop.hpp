#pragma once

#include "capture/selection.hpp"
#include "core/events.hpp"
#include "core/hotkey.hpp"
#include "core/panel.hpp"
#include "platform/linux/atspi_probe.hpp"
#include "platform/linux/clipboard_gtk.hpp"
#include "platform/linux/panel_window.hpp"
#include "platform/linux/web_window.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "platform/linux/x11_keyboard.hpp"
#include "platform/linux/x11_windows.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillet::linux_backend {

// Quillet on an X11 desktop: the floating panel, the global hotkey, selection capture and
// paste-back. Create it on the UI thread after GTK is initialised.
class X11Desktop {
 public:
  explicit X11Desktop(EventSink& events);
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  // Turns the panel's window into the floating panel.
  Status init_panel(WebWindow& window);
  void show_panel();
  void hide_panel();
  // Registers the configured hotkey or the default; false when neither could be.
  HotkeyResolution register_startup_hotkey();
  Status set_hotkey(const std::string& accelerator);
  Status pause_hotkey(bool paused);
  // Whether the desktop lets Quillet synthesise keys; `prompt` also switches the desktop's
  // accessibility support on.
  bool ax_trusted(bool prompt);
  bool ax_bus_available();
  // Blocking: run it off the UI thread, whose event loop serves the clipboard.
  std::optional<std::string> capture_selection();
  Status paste_back(const std::string& text);
  // How to find this program's own window on an X window, for capture from its pages.
  // Called on the UI thread.
  void find_own_windows_with(std::function<WebWindow*(platform::WindowId)> find) { find_own_ = std::move(find); }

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
