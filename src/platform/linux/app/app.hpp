// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/commands.hpp"
#include "core/desktop.hpp"
#include "core/dispatcher.hpp"
#include "core/events.hpp"
#include "core/script_runs.hpp"
#include "core/page_recovery.hpp"
#include "core/startup.hpp"
#include "core/task_runner.hpp"
#include "core/updater.hpp"
#include "platform/linux/desktop_backend.hpp"
#include "platform/linux/services/desktop_notifications.hpp"
#include "platform/linux/services/libsecret_store.hpp"
#include "platform/linux/services/script_bus.hpp"
#include "platform/linux/services/shell_services.hpp"
#include "platform/linux/services/tray.hpp"
#include "platform/linux/web/page_bridge.hpp"
#include "platform/linux/web/web_window.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace quillet::linux_backend {

// The running application: windows, tray, page bridge and the commands behind it.
class App final : public Desktop, public EventSink, public SetupHost {
 public:
  // `application` is the registered running copy; Quit ends it.
  explicit App(GApplication* application);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App() override;

  // Builds the windows, tray and hotkey; a failure aborts start-up with its message.
  Status start();
  // `activation_token`: the focus token a second start brought along, if any.
  void show_panel(const std::string& activation_token = {});
  // Shows the panel with `text` as its input instead of a capture; its result is copied.
  void show_panel_with(const std::string& text);
  // `ready` gets the panel's web view once the panel exists (the test build's hook uses it).
  void when_panel_ready(std::function<void(WebKitWebView*)> ready) { panel_ready_ = std::move(ready); }
  void use_update_settings(UpdateSettings settings) { shell_.use_update_settings(std::move(settings)); }

  // Desktop
  void panel_hide() override;
  void open_aux_window(std::string_view label) override;
  Status set_hotkey(const std::string& accel) override;
  Status pause_hotkey(bool paused) override;
  bool ax_trusted(bool prompt) override;
  bool ax_bus_available() override;
  std::optional<std::string> capture_selection() override;
  PasteAnswer paste_back(const std::string& text) override;
  SessionPaths session_paths() override;
  Result<DesktopShortcutState> desktop_shortcut(const std::string& action) override;
  std::optional<std::string> desktop_hotkey() override;
  // EventSink
  void emit_to(std::string_view window_label, std::string_view name, const Json& payload) override;
  // SetupHost
  Status create_tray() override;
  Status init_panel() override;
  HotkeyResolution register_startup_hotkey() override;
  void notify(const Notice& notice) override;

 private:
  void on_tray_item(std::string_view item_id);
  WebWindow* find_window(std::string_view label);
  WebWindow* window_of(const PageTargetPtr& page);
  std::unique_ptr<WebWindow> make_window(const WindowSpec& spec);
  void broadcast(std::string_view name, const Json& payload);
  void on_page_process_ended(WebWindow& window, PageRecovery& recovery, WebKitWebProcessTerminationReason reason);

  GApplication* application_;
  LibsecretStore secrets_;
  UpdateFlags update_flags_;
  TaskRunner runner_;
  Dispatcher dispatcher_{runner_};
  CommandServices services_{secrets_, *this, update_flags_};
  ShellServices shell_;
  PageBridge bridge_;
  Tray tray_;
  DesktopNotifications notifications_{[this] { open_aux_window("settings"); }};
  // The pages keep nothing in web storage, so their web context keeps nothing on disk either.
  std::unique_ptr<WebKitWebContext, decltype(&g_object_unref)> web_context_{webkit_web_context_new_ephemeral(),
                                                                            g_object_unref};
  std::unique_ptr<WebWindow> panel_;
  std::function<void(WebKitWebView*)> panel_ready_;
  std::unique_ptr<DesktopBackend> desktop_ = make_desktop_backend(*this);
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> aux_windows_;
  // Transforms for the command line and editors, run by the panel page's engine.
  ScriptRuns script_runs_{[this](std::string_view event, const Json& payload) { emit_to("panel", event, payload); }};
  // The opening ShowPanel made, whose result is copied rather than pasted (0: none).
  std::atomic<std::uint64_t> copy_only_gen_{0};
  ScriptBus script_bus_{script_runs_, [this](const std::string& text) { show_panel_with(text); }};
  bool page_loop_reported_ = false;  // a crash loop is told once
};

}  // namespace quillet::linux_backend
