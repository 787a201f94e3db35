// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/startup.hpp"

#include "persistence/config_io.hpp"

#include <cctype>
#include <cstdio>
#include <string>

namespace quillet {

namespace {

// A folder Quillet refuses (or cannot create) means no change will be saved: said at once.
void check_config_folder(SetupHost& host) {
  const auto folder = config_folder();
  if (folder.ok()) return;
  std::fprintf(stderr, "quillet: %s\n", folder.error().c_str());
  std::string body = folder.error() + ".";
  body[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(body[0])));
  host.notify(Notice{"Quillet cannot save your settings", body});
}

}  // namespace

Status run_setup(SetupHost& host, std::optional<bool> wizard_completed) {
  if (auto tray = host.create_tray(); !tray.ok()) return tray;
  if (auto panel = host.init_panel(); !panel.ok()) return panel;
  const auto hotkey = host.register_startup_hotkey();
  if (!hotkey.registered && !hotkey.desktop_shortcut) std::fprintf(stderr, "%s\n", std::string(kNoHotkeyLine).c_str());
  // Standard error goes nowhere the user looks when started from a menu or at login.
  if (auto notice = hotkey_notice(hotkey)) host.notify(*notice);
  check_config_folder(host);
  if (wizard_completed != true) host.open_aux_window("wizard");
  return Done{};
}

}  // namespace quillet
