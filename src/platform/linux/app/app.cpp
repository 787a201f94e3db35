// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/app/app.hpp"

#include "core/hotkey.hpp"
#include "core/panel.hpp"
#include "persistence/config_io.hpp"
#include "platform/linux/app/main_thread.hpp"
#include "platform/linux/web/page_scheme.hpp"
#include "platform/linux/web/primary_claims.hpp"
#include "platform/linux/web/web_sandbox.hpp"

#include <gdk/gdkwayland.h>

#include <cstdio>

namespace quillet::linux_backend {

namespace {

constexpr std::string_view kCopiedForCaller = "Copied \u2014 press Ctrl+V in your app to paste it.";

}  // namespace

App::App(GApplication* application)
    : application_(application),
      shell_(application, [this](std::string_view name, const Json& payload) { broadcast(name, payload); }),
      bridge_(dispatcher_, shell_, [this](const PageTargetPtr& page) { return window_of(page); }) {
  register_commands(dispatcher_, services_);
  script_runs_.add_commands(dispatcher_);
  desktop_->find_own_windows_with([this](platform::WindowId window) -> WebWindow* {
    if (panel_ && panel_->x_window() == window) return panel_.get();
    for (auto& [label, own] : aux_windows_) {
      if (own->x_window() == window) return own.get();
    }
    return nullptr;
  });
}

App::~App() {
  aux_windows_.clear();
  panel_.reset();
}

Status App::start() {
  WebKitWebContext* web_context = web_context_.get();
  // Local pages only: no page cache or large memory caches are worth their memory.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The pages read nothing from disk: their web process can do without the file system and
  // the network, and should.
  use_web_sandbox(web_context);
  register_page_scheme(web_context);
  // Offered before the panel exists: requests wait for its page. Without the interface Quillet
  // still works from the hotkey, and callers get the bus's own error.
  if (GDBusConnection* bus = g_application_get_dbus_connection(application_)) {
    if (auto exported = script_bus_.export_on(bus); !exported.ok()) {
      std::fprintf(stderr, "quillet: %s\n", exported.error().c_str());
    }
  }
  return run_setup(*this, read_wizard_completed());
}

Status App::create_tray() {
  auto created = tray_.create([this](std::string_view item_id) { on_tray_item(item_id); });
  if (!created.ok()) return created;
  tray_.watch_for_host([this] {
    std::fprintf(stderr, "quillet: this desktop shows no tray icons; open Settings with \"quillet --settings\"\n");
    notify(no_tray_notice(CURRENT.get()));
  });
  return created;
}

void App::on_tray_item(std::string_view item_id) {
  if (item_id == "settings") open_aux_window("settings");
  if (item_id == "quit") g_application_quit(application_);
}

Status App::init_panel() {
  panel_ = make_window(kPanelWindow);
  // Closing the panel from the window manager only hides it: the panel lives as long as the app.
  panel_->hide_on_close([this] { panel_hide(); });
  auto status = desktop_->init_panel(*panel_);
  if (status.ok() && panel_ready_) panel_ready_(panel_->view());
  return status;
}

HotkeyResolution App::register_startup_hotkey() { return desktop_->register_startup_hotkey(); }

void App::notify(const Notice& notice) { notifications_.notify(notice); }

Status App::set_hotkey(const std::string& accel) { return desktop_->set_hotkey(accel); }

Status App::pause_hotkey(bool paused) { return desktop_->pause_hotkey(paused); }

bool App::ax_trusted(bool prompt) { return desktop_->ax_trusted(prompt); }
bool App::ax_bus_available() { return desktop_->ax_bus_available(); }

std::optional<std::string> App::capture_selection() { return desktop_->capture_selection(); }

PasteAnswer App::paste_back(const std::string& text) {
  // An opening that was handed its text came from no application to paste into.
  if (const auto copy_only = copy_only_gen_.load(); copy_only != 0 && SHOW_GEN.load() == copy_only) {
    run_on_main([text] { gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), -1); });
    return std::optional<std::string>(std::string(kCopiedForCaller));
  }
  return desktop_->paste_back(text);
}

SessionPaths App::session_paths() { return desktop_->session_paths(); }

std::optional<std::string> App::desktop_hotkey() { return desktop_->desktop_hotkey(); }

Result<DesktopShortcutState> App::desktop_shortcut(const std::string& action) {
  return desktop_->desktop_shortcut(action);
}

void App::show_panel(const std::string& activation_token) {
  // The compositor lets the panel take the focus with the token of the start that asked.
  GdkDisplay* display = gdk_display_get_default();
  if (!activation_token.empty() && GDK_IS_WAYLAND_DISPLAY(display)) {
    gdk_wayland_display_set_startup_notification_id(display, activation_token.c_str());
  }
  desktop_->show_panel();
}

void App::show_panel_with(const std::string& text) {
  desktop_->show_panel_with_text(text);
  copy_only_gen_ = SHOW_GEN.load();
}

void App::panel_hide() { desktop_->hide_panel(); }

std::unique_ptr<WebWindow> App::make_window(const WindowSpec& spec) {
  auto on_message = [this](const std::string& text, const PageTargetPtr& page,
                           std::function<void(std::string)> settle) {
    bridge_.handle(text, page, std::move(settle));
  };
  auto on_destroyed = [this](WebWindow& window) {
    // A recorder that was listening in this window is gone with it.
    if (&window != panel_.get()) desktop_->pause_hotkey(false);
    // A closed window is gone; the next request creates it anew.
    if (auto it = aux_windows_.find(window.label()); it != aux_windows_.end() && it->second.get() == &window) {
      aux_windows_.erase(it);
    }
  };
  WebKitWebView* related = panel_ ? panel_->view() : nullptr;
  auto window = std::make_unique<WebWindow>(spec, PageProcess{web_context_.get(), related}, std::move(on_message),
                                            std::move(on_destroyed));
  window->when_process_ends([this, recovery = std::make_shared<PageRecovery>()](
                                WebWindow& ended, WebKitWebProcessTerminationReason reason) {
    on_page_process_ended(ended, *recovery, reason);
  });
  return window;
}

namespace {

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it ran out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "it was ended";
  }
  return "it ended";
}

}  // namespace

void App::on_page_process_ended(WebWindow& window, PageRecovery& recovery, WebKitWebProcessTerminationReason reason) {
  const std::string label = window.label();
  if (recovery.on_process_ended(PageRecovery::Clock::now()) == PageRecovery::Action::reload) {
    std::fprintf(stderr, "quillet: the page of the %s window stopped (%s); loading it again\n", label.c_str(),
                 termination_text(reason));
    window.reload();
    return;
  }
  if (page_loop_reported_) return;
  page_loop_reported_ = true;
  std::fprintf(stderr, "quillet: the page of the %s window keeps stopping (%s); Quillet no longer reloads it\n",
               label.c_str(), termination_text(reason));
  notify(Notice{"Quillet\u2019s windows keep stopping",
                "The process that shows Quillet\u2019s panel and windows ended " +
                    std::to_string(PageRecovery::kEndsAllowed + 1) + " times within a minute (the last time, " +
                    termination_text(reason) + "), so Quillet stopped loading them again. Quit Quillet from its "
                    "tray icon and start it again."});
}

void App::open_aux_window(std::string_view label) {
  if (WebWindow* existing = find_window(label)) {
    existing->present();
    return;
  }
  if (label == "wizard") desktop_->setting_up();
  const WindowSpec spec = aux_window_spec(label);
  auto window = make_window(spec);
  // Text the user selects in this window may take the primary selection again.
  g_signal_connect(window->window(), "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     refuse_primary_claims(false);
                     return FALSE;
                   }),
                   nullptr);
  // The hotkey recorder stops listening when its window loses the keyboard; take the hotkey
  // back even if the page never says so.
  g_signal_connect(window->window(), "focus-out-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<App*>(self)->desktop_->pause_hotkey(false);
                     return FALSE;
                   }),
                   this);
  window->present();
  aux_windows_.emplace(std::string(label), std::move(window));
}

WebWindow* App::find_window(std::string_view label) {
  if (panel_ && label == panel_->label()) return panel_.get();
  auto it = aux_windows_.find(label);
  return it == aux_windows_.end() ? nullptr : it->second.get();
}

WebWindow* App::window_of(const PageTargetPtr& page) {
  if (panel_ && panel_->target() == page) return panel_.get();
  for (auto& [label, window] : aux_windows_) {
    if (window->target() == page) return window.get();
  }
  return nullptr;
}

void App::emit_to(std::string_view window_label, std::string_view name, const Json& payload) {
  run_on_main([this, label = std::string(window_label), message = Json{{"type", "event"}, {"name", name},
                                                                        {"payload", payload}}] {
    if (WebWindow* window = find_window(label)) window->target()->deliver(message);
  });
}

void App::broadcast(std::string_view name, const Json& payload) {
  const Json message{{"type", "event"}, {"name", name}, {"payload", payload}};
  if (panel_) panel_->target()->deliver(message);
  for (auto& [label, window] : aux_windows_) window->target()->deliver(message);
}

}  // namespace quillet::linux_backend
