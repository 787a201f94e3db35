// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notices.hpp"

namespace quillet {

namespace {

constexpr const char* kHowToOpenSettings =
    "open Settings from Quillet\u2019s tray icon or its entry in the applications menu, or run "
    "\u201cquillet --settings\u201d.";

std::string reasons(const std::vector<HotkeyFailure>& failures) {
  std::string text;
  for (const auto& failure : failures) text += failure.message + ". ";
  return text;
}

}  // namespace

std::optional<Notice> hotkey_notice(const HotkeyResolution& resolution) {
  if (resolution.failures.empty()) return std::nullopt;
  if (resolution.desktop_shortcut) {
    return Notice{"Add a keyboard shortcut for Quillet",
                  reasons(resolution.failures) + kDesktopShortcutHow};
  }
  if (resolution.registered) {
    return Notice{"Quillet is using " + *resolution.registered,
                  reasons(resolution.failures) + *resolution.registered +
                      " opens the panel until you choose another hotkey: " + kHowToOpenSettings};
  }
  return Notice{"Quillet has no hotkey",
                reasons(resolution.failures) + "To choose another hotkey, " + kHowToOpenSettings};
}

Notice no_tray_notice(const std::string& hotkey) {
  const std::string use = hotkey.empty() ? "Choose a hotkey in Settings to use it. "
                                         : "Select text anywhere and press " + hotkey + " to use it. ";
  return Notice{"Quillet is running without a tray icon",
                "This desktop shows no tray icons. " + use +
                    "Open Settings from Quillet\u2019s entry in the applications menu, or run \u201cquillet "
                    "--settings\u201d."};
}

}  // namespace quillet
