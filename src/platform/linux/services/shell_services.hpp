// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/command_args.hpp"
#include "core/outcome.hpp"
#include "platform/linux/web/web_window.hpp"
#include "updates/update_service.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace quillet::linux_backend {

// The window shell's own services for pages: window size and close, clipboard, URL opener,
// launch at login, version, the updater, restart, and events between pages.
class ShellServices {
 public:
  using Done = std::function<void(Outcome)>;
  using Broadcast = std::function<void(std::string_view name, const Json& payload)>;

  ShellServices(GApplication* application, Broadcast broadcast);

  // Where updates come from; the built-in settings unless a test build says otherwise.
  void use_update_settings(UpdateSettings settings);

  // `window` is the caller's window, or nullptr when it has already closed; `open_channel`
  // turns a channel placeholder among the arguments into a channel to the page.
  void handle(std::string_view op, const Json& args, WebWindow* window, const ChannelOpener& open_channel, Done done);

 private:
  GApplication* application_;
  Broadcast broadcast_;
  // The program as started: after an update has replaced it, /proc/self/exe no longer names it.
  std::filesystem::path program_;
  std::unique_ptr<UpdateService> updates_;
};

}  // namespace quillet::linux_backend
