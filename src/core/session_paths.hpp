// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/events.hpp"

#include <string>
#include <string_view>

namespace quillet {

// How the global hotkey reaches Quillet.
enum class HotkeyRoute {
  None,             // no desktop session
  KeyGrab,          // Quillet grabs the key combination itself (X11)
  Portal,           // the desktop portal's global shortcuts, which the user approves
  DesktopShortcut,  // a shortcut set up in the desktop's settings that runs `quillet`
};

std::string_view to_string(HotkeyRoute route);

// What the desktop session lets Quillet do, decided at start.
struct SessionPaths {
  std::string display = "none";  // "x11", "wayland" or "none"
  HotkeyRoute hotkey = HotkeyRoute::None;
  bool reads_selection = false;  // an accessibility bus to read selections through
  bool sends_keys = false;       // copy and paste keystrokes into other applications
  bool replaces_text = false;    // paste-back straight into editable text through accessibility

  bool operator==(const SessionPaths&) const = default;
};

// The desktop's own keyboard shortcut for Quillet, where Quillet can add it for the user
// (GNOME's custom shortcuts).
struct DesktopShortcutState {
  bool offered = false;  // Quillet can add its shortcut to this desktop's settings
  bool added = false;    // and it is there
  std::string binding;   // in the desktop's notation; empty when not added

  bool operator==(const DesktopShortcutState&) const = default;
};

// The answer of `desktop_shortcut`: {offered, added, binding}.
Json desktop_shortcut_json(const DesktopShortcutState& state);

// The answer of `session_paths`: {display, hotkey, readsSelection, sendsKeys, replacesText}.
Json session_paths_json(const SessionPaths& paths);
// One standard-error line naming each path the session offers and what is missing.
std::string session_paths_line(const SessionPaths& paths);

}  // namespace quillet
