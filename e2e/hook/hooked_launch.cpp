// SPDX-License-Identifier: GPL-3.0-or-later
// quillet-hooked: Quillet with the test hook and the tests' update settings.
#include "app/launch_extension.hpp"
#include "panel_script_hook.hpp"

#include <memory>

namespace quillet {

void extend_launch(linux_backend::Launcher& launcher) {
  using linux_backend::PanelScriptHook;
  // The launcher keeps the callback, and with it the hook, until the program ends.
  auto hook = std::make_shared<std::unique_ptr<PanelScriptHook>>();
  launcher.when_panel_ready([hook](WebKitWebView* view) { *hook = PanelScriptHook::from_environment(view); });
  if (auto settings = PanelScriptHook::update_settings_from_environment()) {
    launcher.use_update_settings(std::move(*settings));
  }
}

}  // namespace quillet
