// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/startup.hpp"

#include <cstdio>
#include <string>

namespace quillet {

Status run_setup(SetupHost& host, std::optional<bool> wizard_completed) {
  if (auto tray = host.create_tray(); !tray.ok()) return tray;
  if (auto panel = host.init_panel(); !panel.ok()) return panel;
  const auto hotkey = host.register_startup_hotkey();
  if (!hotkey.registered && !hotkey.desktop_shortcut) std::fprintf(stderr, "%s\n", std::string(kNoHotkeyLine).c_str());
  // Standard error goes nowhere the user looks when started from a menu or at login.
  if (auto notice = hotkey_notice(hotkey)) host.notify(*notice);
  if (wizard_completed != true) host.open_aux_window("wizard");
  return Done{};
}

}  // namespace quillet
