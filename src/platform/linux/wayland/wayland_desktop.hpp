// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/selection.hpp"
#include "core/events.hpp"
#include "core/hotkey.hpp"
#include "core/panel.hpp"
#include "platform/linux/atspi/atspi_probe.hpp"
#include "platform/linux/atspi/atspi_windows.hpp"
#include "platform/linux/desktop_backend.hpp"
#include "platform/linux/services/clipboard_gtk.hpp"
#include "platform/linux/wayland/data_control.hpp"
#include "platform/linux/wayland/gnome_shortcut.hpp"
#include "platform/linux/wayland/portal_keyboard.hpp"
#include "platform/linux/wayland/portal_shortcuts.hpp"
#include "platform/linux/wayland/shortcut_release.hpp"
#include "platform/linux/wayland/wayland_panel.hpp"

#include <memory>
#include <optional>
#include <string>

namespace quillet::linux_backend {

// A session where nothing may send keys: neither copying nor pasting by keystroke.
class NoKeyboard final : public platform::KeySynthesizer {
 public:
  bool available() override { return false; }
  void wait_for_release(std::chrono::milliseconds) override {}
  Status send(const platform::KeyChord&) override { return Status::failure("event source"); }
};

// Quillet on a Wayland compositor: no key grabs, no active-window property, no synthetic
// events. The hotkey comes through the desktop portal where it offers global shortcuts,
// else from a desktop shortcut that runs `quillet` again; the selection and paste-back go
// through the accessibility interface, with the portal's remote-desktop keyboard where
// offered, else the clipboard. An application the accessibility interface cannot name gets
// the copy keystroke too, read through data control where the compositor offers it, else once
// the panel has the keyboard.
class WaylandDesktop final : public DesktopBackend {
 public:
  explicit WaylandDesktop(EventSink& events);
  WaylandDesktop(const WaylandDesktop&) = delete;
  WaylandDesktop& operator=(const WaylandDesktop&) = delete;
  ~WaylandDesktop() override;

  Status init_panel(WebWindow& window) override;
  void show_panel() override;
  void show_panel_with_text(const std::string& text) override;
  void hide_panel() override;
  HotkeyResolution register_startup_hotkey() override;
  Status set_hotkey(const std::string& accelerator) override;
  Status pause_hotkey(bool paused) override;
  bool ax_trusted(bool prompt) override;
  bool ax_bus_available() override;
  std::optional<std::string> capture_selection() override;
  PasteAnswer paste_back(const std::string& text) override;
  SessionPaths session_paths() override;
  Result<DesktopShortcutState> desktop_shortcut(const std::string& action) override;
  std::optional<std::string> desktop_hotkey() override;
  void setting_up() override;

 private:
  CaptureContext capture_context();
  platform::Clipboard& capture_clipboard();
  void spawn_capture(std::uint64_t gen);
  void on_hotkey();
  // Tells the windows that show the hotkey the key the desktop moved it to.
  void hotkey_moved(const std::string& accelerator);
  void gnome_binding_changed();
  void ask_for_keyboard();

  EventSink& events_;
  std::int64_t own_pid_;
  GDBusConnection* session_bus_;
  std::shared_ptr<AtspiProbe> probe_ = std::make_shared<AtspiProbe>();
  AtspiWindows ui_windows_{probe_, own_pid_};
  AtspiWindows windows_{probe_, own_pid_};
  GtkClipboardAccess clipboard_;
  // The clipboard as seen without the keyboard, where the compositor offers that: a capture's
  // copy is read and the user's clipboard put back before the panel takes the keyboard.
  std::unique_ptr<DataControlClipboard> data_control_ = DataControlClipboard::connect();
  std::shared_ptr<platform::KeySynthesizer> keyboard_;
  // The same keyboard where the portal offers one; shared with the thread that asks for it.
  std::shared_ptr<PortalKeyboard> portal_keyboard_;
  // What a capture may type with: never a dialog in the middle of it.
  std::shared_ptr<platform::KeySynthesizer> capture_keys_;
  // The same, typing only once the user let go of the portal's shortcut.
  std::unique_ptr<ShortcutReleaseKeys> released_keys_;
  bool keyboard_offered_ = false;
  std::unique_ptr<PortalShortcuts> shortcuts_;
  std::optional<GlobalHotkey> hotkey_;
  // GNOME's custom shortcuts, where the desktop-shortcut route is the way in on GNOME.
  std::optional<GnomeShortcut> gnome_shortcut_;
  std::shared_ptr<GnomeShortcut::BindingWatch> gnome_binding_watch_;
  // While the hotkey recorder listens, a press of the current hotkey is the recorder's.
  bool recording_ = false;
  std::unique_ptr<WaylandPanel> panel_window_;
  std::unique_ptr<Panel> panel_;
};

}  // namespace quillet::linux_backend
