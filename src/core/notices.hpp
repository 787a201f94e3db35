// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillet {

// Something the user must learn although no window of Quillet is open: told through a
// desktop notification.
struct Notice {
  std::string summary;
  std::string body;
};

// How to open the panel where the desktop binds no shortcut for applications.
inline constexpr const char* kDesktopShortcutHow =
    "This desktop does not let apps set global shortcuts \u2014 add a keyboard shortcut that runs \u201cquillet\u201d "
    "in your desktop's settings.";

struct HotkeyFailure {
  std::string accelerator;
  std::string message;
};

// The start-up hotkey: the candidate that registered, if any, and why the others did not.
struct HotkeyResolution {
  std::optional<std::string> registered;
  std::vector<HotkeyFailure> failures;
  // The desktop lets no application register a hotkey; a shortcut in its own settings runs
  // `quillet` instead, so nothing was tried.
  bool desktop_shortcut = false;
};

// Nothing when the first candidate worked; otherwise which hotkey works now and how to
// choose another.
std::optional<Notice> hotkey_notice(const HotkeyResolution& resolution);

// For a desktop that shows no tray icons: how to use Quillet and reach its settings anyway.
Notice no_tray_notice(const std::string& hotkey);

}  // namespace quillet
