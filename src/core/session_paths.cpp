// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/session_paths.hpp"

namespace quillet {

std::string_view to_string(HotkeyRoute route) {
  switch (route) {
    case HotkeyRoute::KeyGrab: return "keyGrab";
    case HotkeyRoute::Portal: return "portal";
    case HotkeyRoute::DesktopShortcut: return "desktopShortcut";
    case HotkeyRoute::None: break;
  }
  return "none";
}

Json session_paths_json(const SessionPaths& paths) {
  return Json{{"display", paths.display},
              {"hotkey", to_string(paths.hotkey)},
              {"readsSelection", paths.reads_selection},
              {"sendsKeys", paths.sends_keys},
              {"replacesText", paths.replaces_text}};
}

Json desktop_shortcut_json(const DesktopShortcutState& state) {
  return Json{{"offered", state.offered}, {"added", state.added}, {"binding", state.binding}};
}

namespace {

std::string hotkey_part(HotkeyRoute route) {
  switch (route) {
    case HotkeyRoute::KeyGrab: return "hotkey: grabbed by Quillet";
    case HotkeyRoute::Portal: return "hotkey: the desktop portal's global shortcuts";
    case HotkeyRoute::DesktopShortcut:
      return "hotkey: none offered to applications \u2014 add a keyboard shortcut that runs \u201cquillet\u201d in "
             "the desktop's settings";
    case HotkeyRoute::None: break;
  }
  return "hotkey: none";
}

std::string capture_part(const SessionPaths& paths) {
  if (!paths.reads_selection && !paths.sends_keys) return "capture: none (no accessibility bus, no keystrokes)";
  if (!paths.sends_keys) return "capture: accessibility only (no copy keystroke: the session lets no application send keys)";
  if (!paths.reads_selection) return "capture: copy keystroke only (no accessibility bus)";
  return "capture: accessibility, else the copy keystroke";
}

std::string paste_part(const SessionPaths& paths) {
  std::string part = "paste-back: ";
  if (paths.replaces_text) part += "into editable text through accessibility, else ";
  part += paths.sends_keys ? "the clipboard and Ctrl+V" : "left on the clipboard for the user to paste";
  return part;
}

}  // namespace

std::string session_paths_line(const SessionPaths& paths) {
  const std::string session = paths.display == "wayland" ? "Wayland" : paths.display == "x11" ? "X11" : "no";
  return "quillet: " + session + " session \u2014 " + hotkey_part(paths.hotkey) + "; " + capture_part(paths) + "; " +
         paste_part(paths);
}

}  // namespace quillet
