// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wayland/wayland_desktop.hpp"

#include "capture/paste.hpp"
#include "core/app_settings.hpp"
#include "persistence/config_io.hpp"
#include "platform/linux/app/capture_ui_call.hpp"
#include "platform/linux/app/main_thread.hpp"
#include "platform/linux/desktop_capture.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace quillet::linux_backend {

namespace {

constexpr std::chrono::milliseconds kHideBound{500};
constexpr std::chrono::milliseconds kUiAnswerBound{500};

bool on_gnome() {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  return desktops && std::string_view(desktops).find("GNOME") != std::string_view::npos;
}

// What GNOME's shortcut runs: this very program, wherever it is installed.
std::string own_command() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("quillet") : path.string();
}

// Whether one of this program's windows has the keyboard.
bool own_window_focused() {
  const auto ask = [] {
    GList* windows = gtk_window_list_toplevels();
    bool focused = false;
    for (GList* it = windows; it; it = it->next) focused = focused || gtk_window_is_active(GTK_WINDOW(it->data));
    g_list_free(windows);
    return focused;
  };
  if (g_main_context_is_owner(g_main_context_default())) return ask();
  return ask_ui_thread<bool>([ask](std::function<void(bool)> done) { done(ask()); }, kUiAnswerBound).value_or(true);
}

// The text highlighted in the application that last had the keyboard (the primary selection),
// as this program sees it now.
std::optional<std::string> highlighted_text() {
  auto text = ask_ui_thread<std::optional<std::string>>(
      [](std::function<void(std::optional<std::string>)> done) {
        gtk_clipboard_request_text(
            gtk_clipboard_get(GDK_SELECTION_PRIMARY),
            [](GtkClipboard*, const gchar* text, gpointer data) {
              std::unique_ptr<std::function<void(std::optional<std::string>)>> answer(
                  static_cast<std::function<void(std::optional<std::string>)>*>(data));
              (*answer)(text ? std::optional<std::string>(text) : std::nullopt);
            },
            new std::function<void(std::optional<std::string>)>(std::move(done)));
      },
      kUiAnswerBound);
  return text ? *text : std::nullopt;
}

std::filesystem::path remote_desktop_token_file() {
  return std::filesystem::path(g_get_user_state_dir()) / kApplicationId / "remote-desktop-token";
}

}  // namespace

WaylandDesktop::WaylandDesktop(EventSink& events)
    : events_(events),
      own_pid_(static_cast<std::int64_t>(::getpid())),
      session_bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
  if (auto portal_keyboard = PortalKeyboard::connect(session_bus_, remote_desktop_token_file())) {
    portal_keyboard_ = std::move(portal_keyboard);
    keyboard_ = portal_keyboard_;
    capture_keys_ = std::make_shared<CaptureKeys>(portal_keyboard_);
    keyboard_offered_ = true;
    // Set up in an earlier run: the desktop may ask now, before any capture needs the keys.
    if (portal_keyboard_->may_ask()) ask_for_keyboard();
  } else {
    keyboard_ = std::make_shared<NoKeyboard>();
    capture_keys_ = keyboard_;
  }
  released_keys_ = std::make_unique<ShortcutReleaseKeys>(session_bus_, capture_keys_);
  shortcuts_ = PortalShortcuts::connect(session_bus_);
  if (on_gnome()) gnome_shortcut_ = GnomeShortcut::find(own_command());
  if (gnome_shortcut_) gnome_binding_watch_ = gnome_shortcut_->watch_binding([this] { gnome_binding_changed(); });
  if (shortcuts_) {
    hotkey_.emplace(*shortcuts_, [this] { on_hotkey(); }, std::cerr);
    hotkey_->on_desktop_move([this](const std::string& accelerator) { hotkey_moved(accelerator); });
  }
  std::fprintf(stderr, "%s\n", session_paths_line(session_paths()).c_str());
}

WaylandDesktop::~WaylandDesktop() {
  hotkey_.reset();
  shortcuts_.reset();
  if (session_bus_) g_object_unref(session_bus_);
}

void WaylandDesktop::on_hotkey() {
  released_keys_->pressed();
  if (!recording_ && panel_) panel_->toggle();
}

Status WaylandDesktop::init_panel(WebWindow& window) {
  panel_window_ = std::make_unique<WaylandPanel>(
      window, [keyboard = portal_keyboard_] { return keyboard && keyboard->asking(); });
  AtspiProbe::connect_ahead(probe_);
  if (!panel_window_->layered()) {
    std::fputs("quillet: the compositor offers no layer shell: the panel is an ordinary window that the compositor "
               "places\n",
               stderr);
  }
  panel_ = std::make_unique<Panel>(*panel_window_, ui_windows_, events_,
                                   PanelSettings{read_prefill_from, read_panel_position},
                                   [this](std::uint64_t gen) { spawn_capture(gen); });
  return Done{};
}

void WaylandDesktop::show_panel() {
  if (panel_ && !recording_) panel_->show();
}

void WaylandDesktop::show_panel_with_text(const std::string& text) {
  if (panel_) panel_->show_with_text(text);
}

void WaylandDesktop::hide_panel() {
  if (panel_) panel_->hide();
}

HotkeyResolution WaylandDesktop::register_startup_hotkey() {
  if (!hotkey_) return HotkeyResolution{.registered = std::nullopt, .failures = {}, .desktop_shortcut = true};
  auto resolution = hotkey_->resolve_hotkey(hotkey_candidates(read_hotkey()));
  if (resolution.registered || shortcuts_->opens_sessions()) return resolution;
  // The portal names the interface but cannot open a session (another desktop's portal
  // answers for this one): the desktop's own shortcut settings are the way in.
  hotkey_.reset();
  shortcuts_.reset();
  resolution.desktop_shortcut = true;
  std::fprintf(stderr, "%s\n", session_paths_line(session_paths()).c_str());
  // Quillet's shortcut among GNOME's opens the panel already: nothing for the user to do.
  if (gnome_shortcut_ && gnome_shortcut_->added()) resolution.failures.clear();
  return resolution;
}

Status WaylandDesktop::set_hotkey(const std::string& accelerator) {
  recording_ = false;
  if (!hotkey_) {
    // Once Quillet's shortcut is among GNOME's, recording a hotkey changes that shortcut.
    if (gnome_shortcut_ && gnome_shortcut_->added()) return gnome_shortcut_->add(accelerator);
    return Status::failure(kDesktopShortcutHow);
  }
  return hotkey_->set_hotkey(accelerator);
}

Status WaylandDesktop::pause_hotkey(bool paused) {
  // Releasing a portal shortcut would mean asking the user again to bind it, and GNOME's own
  // shortcut runs Quillet whatever it does: both stay, and their presses are ignored while the
  // recorder listens.
  recording_ = paused;
  return Done{};
}

void WaylandDesktop::ask_for_keyboard() {
  // The desktop's dialog may wait for the user for a long time.
  spawn_thread([keyboard = portal_keyboard_] {
    if (keyboard->available()) {
      std::fputs("quillet: copy and paste keystrokes through the desktop's remote desktop\n", stderr);
    } else if (!keyboard->refusal().empty()) {
      std::fprintf(stderr, "quillet: no copy or paste keystrokes: %s\n", keyboard->refusal().c_str());
    }
  });
}

void WaylandDesktop::setting_up() {
  // The set-up is when the desktop may ask to let Quillet type.
  if (!portal_keyboard_ || portal_keyboard_->started()) return;
  portal_keyboard_->allow_asking();
  ask_for_keyboard();
}

bool WaylandDesktop::ax_trusted(bool prompt) {
  if (prompt) AtspiProbe::enable_accessibility();
  if (prompt) setting_up();
  return AtspiProbe::bus_available();
}

bool WaylandDesktop::ax_bus_available() { return AtspiProbe::bus_available(); }

platform::Clipboard& WaylandDesktop::capture_clipboard() {
  if (data_control_) return *data_control_;
  return clipboard_;
}

CaptureContext WaylandDesktop::capture_context() {
  CaptureContext context{probe_, capture_clipboard(), *released_keys_, windows_, own_pid_, AtspiProbe::bus_available()};
  context.windows_unnamed = true;
  context.own_window_focused = own_window_focused();
  // Without data control the clipboard is seen only with the keyboard (GNOME).
  if (!data_control_) context.highlighted_text_with_keyboard = highlighted_text;
  return context;
}

std::optional<std::string> WaylandDesktop::capture_selection() {
  return capture_here(capture_context(), capture_clipboard());
}

void WaylandDesktop::spawn_capture(std::uint64_t gen) {
  capture_for_panel(capture_context(), capture_clipboard(), *panel_, gen);
}

PasteAnswer WaylandDesktop::paste_back(const std::string& text) {
  FocusPasteContext context{clipboard_, *keyboard_, *probe_,
                            [this] { run_on_ui_thread_and_wait([this] { hide_panel(); }, kHideBound); }};
  return paste_into_focus(text, context);
}

Result<DesktopShortcutState> WaylandDesktop::desktop_shortcut(const std::string& action) {
  const bool offered = !hotkey_ && gnome_shortcut_;
  if (action == "add" || action == "remove") {
    if (!offered) return Result<DesktopShortcutState>::failure("this desktop takes no shortcut from Quillet");
    const auto changed = action == "add" ? gnome_shortcut_->add(hotkey_candidates(read_hotkey()).front())
                                         : gnome_shortcut_->remove();
    if (!changed.ok()) return Result<DesktopShortcutState>::failure(changed.error());
  } else if (action != "status") {
    return Result<DesktopShortcutState>::failure("unknown desktop shortcut action " + debug_quoted(action));
  }
  if (!offered) return DesktopShortcutState{};
  const auto binding = gnome_shortcut_->binding();
  return DesktopShortcutState{.offered = true, .added = gnome_shortcut_->added(), .binding = binding};
}

void WaylandDesktop::hotkey_moved(const std::string& accelerator) {
  // The windows that show the hotkey store it as the configured one.
  for (const auto& window : {kSettingsWindow.label, kWizardWindow.label}) {
    events_.emit_to(window, kHotkeyMovedEvent, Json{{"hotkey", accelerator}});
  }
}

std::optional<std::string> WaylandDesktop::desktop_hotkey() {
  if (hotkey_) return shortcuts_->bound_accelerator();
  if (gnome_shortcut_ && gnome_shortcut_->added()) return accelerator_of_gnome_binding(gnome_shortcut_->binding());
  return std::nullopt;
}

void WaylandDesktop::gnome_binding_changed() {
  if (hotkey_) return;  // the portal's shortcut opens the panel, not GNOME's entry
  if (const auto accelerator = desktop_hotkey()) hotkey_moved(*accelerator);
}

SessionPaths WaylandDesktop::session_paths() {
  return SessionPaths{"wayland", hotkey_ ? HotkeyRoute::Portal : HotkeyRoute::DesktopShortcut,
                      AtspiProbe::bus_available(), keyboard_offered_, true};
}

}  // namespace quillet::linux_backend
