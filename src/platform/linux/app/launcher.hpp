// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/command_line.hpp"
#include "platform/linux/app/app.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace quillet::linux_backend {

// One running copy per user. The first start owns the application id on the session bus and
// runs Quillet; a later start hands its request to that copy and ends without loading anything
// else, so binding `quillet` to a key summons the panel quickly.
class Launcher {
 public:
  Launcher(LaunchRequest request, int& argc, char**& argv);
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;
  ~Launcher();

  // Runs until the user quits (or hands over and returns at once); returns the exit status.
  int run();
  // Passed on to the running copy's App (the test build's hook uses it).
  void when_panel_ready(std::function<void(WebKitWebView*)> ready) { panel_ready_ = std::move(ready); }
  // Replaces the built-in update settings (the test build points them at local servers).
  void use_update_settings(UpdateSettings settings) { update_settings_ = std::move(settings); }

 private:
  static void on_startup(GApplication*, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  static void on_open_settings(GSimpleAction*, GVariant*, gpointer self);
  static void on_show_panel(GSimpleAction*, GVariant* token, gpointer self);

  int hand_over();

  LaunchRequest request_;
  int& argc_;
  char**& argv_;
  GApplication* application_;
  std::unique_ptr<App> app_;
  std::function<void(WebKitWebView*)> panel_ready_;
  std::optional<UpdateSettings> update_settings_;
  bool activated_ = false;
  int exit_status_ = 0;
};

// Replaces this process with `program` (no arguments) once the running copy has given up its
// name on the session bus, so the new program becomes the running copy instead of handing its
// start to this one. Returns only on failure, with this copy still running and still named.
Status relaunch(GApplication* application, const std::filesystem::path& program);

}  // namespace quillet::linux_backend
