#include "core/startup.hpp"

#include <cstdio>
#include <string>

namespace quillet {

Status run_setup(SetupHost& host, std::optional<bool> wizard_completed) {
  if (auto tray = host.create_tray(); !tray.ok()) return tray;
  if (auto panel = host.init_panel(); !panel.ok()) return panel;
  if (!host.register_startup_hotkey()) std::fprintf(stderr, "%s\n", std::string(kNoHotkeyLine).c_str());
  if (wizard_completed != true) host.open_aux_window("wizard");
  return Done{};
}

}  // namespace quillet
