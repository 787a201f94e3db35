// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/app/launcher.hpp"

#include "persistence/config_io.hpp"

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillet::linux_backend {

namespace {

constexpr const char* kSettingsAction = "settings";
// A second start that carries a focus token (xdg-activation or startup notification) shows the
// panel through this action, so the running copy can present the panel with that token.
constexpr const char* kShowPanelAction = "show-panel";

std::string activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    if (const char* token = std::getenv(name); token && *token) return token;
  }
  return {};
}

void warn_about_xwayland() {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (session && std::strcmp(session, "wayland") == 0 && !GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) {
    std::fprintf(stderr,
                 "quillet: running through XWayland — the global hotkey, selection capture and paste-back only "
                 "reach X11 applications in a Wayland session\n");
  }
}

}  // namespace

Launcher::Launcher(LaunchRequest request, int& argc, char**& argv)
    : request_(request),
      argc_(argc),
      argv_(argv),
      // A plain GApplication: the display is opened only once this start turns out to be the
      // running copy, so handing over needs no display and stays cheap.
      application_(g_application_new(kApplicationId, G_APPLICATION_DEFAULT_FLAGS)) {
  GSimpleAction* settings = g_simple_action_new(kSettingsAction, nullptr);
  g_signal_connect(settings, "activate", G_CALLBACK(on_open_settings), this);
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(settings));
  g_object_unref(settings);
  GSimpleAction* show_panel = g_simple_action_new(kShowPanelAction, G_VARIANT_TYPE_STRING);
  g_signal_connect(show_panel, "activate", G_CALLBACK(on_show_panel), this);
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(show_panel));
  g_object_unref(show_panel);
  g_signal_connect(application_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
}

Launcher::~Launcher() {
  app_.reset();
  g_object_unref(application_);
}

int Launcher::run() {
  GError* error = nullptr;
  if (!g_application_register(application_, nullptr, &error)) {
    std::fprintf(stderr, "quillet: cannot register on the session bus: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  if (g_application_get_is_remote(application_)) return hand_over();
  if (exit_status_ != 0) return exit_status_;
  // The arguments were read already; GApplication would only refuse them.
  char* program_only[] = {argv_[0], nullptr};
  const int status = g_application_run(application_, 1, program_only);
  return status != 0 ? status : exit_status_;
}

int Launcher::hand_over() {
  if (request_ == LaunchRequest::open_settings) {
    g_action_group_activate_action(G_ACTION_GROUP(application_), kSettingsAction, nullptr);
  } else if (const auto token = activation_token(); !token.empty()) {
    g_action_group_activate_action(G_ACTION_GROUP(application_), kShowPanelAction, g_variant_new_string(token.c_str()));
  } else {
    g_application_activate(application_);
  }
  // The requests are sent without waiting for an answer: make sure they left before exiting.
  if (GDBusConnection* bus = g_application_get_dbus_connection(application_)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  return 0;
}

void Launcher::on_startup(GApplication* application, gpointer data) {
  auto* self = static_cast<Launcher*>(data);
  g_application_hold(application);  // no main window: the tray keeps the program alive
  if (!gtk_init_check(&self->argc_, &self->argv_)) {
    std::fprintf(stderr,
                 "quillet: no graphical display found — Quillet needs a Wayland or X11 desktop session (is WAYLAND_DISPLAY "
                 "or DISPLAY set?)\n");
    self->exit_status_ = 1;
    return;
  }
  warn_about_xwayland();
  gtk_window_set_default_icon_name(kApplicationId);
  self->app_ = std::make_unique<App>(application);
  if (self->panel_ready_) self->app_->when_panel_ready(self->panel_ready_);
  if (self->update_settings_) self->app_->use_update_settings(*self->update_settings_);
  const auto status = self->app_->start();
  if (!status.ok()) {
    std::fprintf(stderr, "error while running quillet: %s\n", status.error().c_str());
    self->exit_status_ = 1;
  }
}

void Launcher::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<Launcher*>(data);
  if (!self->app_) return;
  // The first activation is our own start; later ones are second starts handed to us.
  if (!self->activated_) {
    self->activated_ = true;
    if (self->request_ == LaunchRequest::open_settings) self->app_->open_aux_window("settings");
    return;
  }
  self->app_->show_panel();
}

void Launcher::on_show_panel(GSimpleAction*, GVariant* token, gpointer data) {
  auto* self = static_cast<Launcher*>(data);
  if (self->app_) self->app_->show_panel(g_variant_get_string(token, nullptr));
}

void Launcher::on_open_settings(GSimpleAction*, GVariant*, gpointer data) {
  auto* self = static_cast<Launcher*>(data);
  if (self->app_) self->app_->open_aux_window("settings");
}

namespace {

// Asks the bus to release or take the application's name; answers the bus's error, if any.
std::optional<std::string> call_bus(GDBusConnection* bus, const char* method, GVariant* arguments) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, arguments, G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
    return std::nullopt;
  }
  std::string message = error->message;
  g_error_free(error);
  return message;
}

}  // namespace

Status relaunch(GApplication* application, const std::filesystem::path& program) {
  if (::access(program.c_str(), X_OK) != 0) {
    return Status::failure("cannot restart Quillet: " + program.string() + ": " + std::strerror(errno));
  }
  GDBusConnection* bus = application ? g_application_get_dbus_connection(application) : nullptr;
  const char* name = application ? g_application_get_application_id(application) : nullptr;
  // The bus answers once the name is free: the new program then owns it at its start.
  if (bus && name) {
    if (auto error = call_bus(bus, "ReleaseName", g_variant_new("(s)", name))) {
      return Status::failure("cannot restart Quillet: " + *error);
    }
  }
  // Nothing of this process (bus, display, web processes' sockets) may leak into the new one.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  std::fflush(nullptr);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  ::execv(path.c_str(), argv);
  const std::string why = std::strerror(errno);
  if (bus && name) call_bus(bus, "RequestName", g_variant_new("(su)", name, 0u));
  return Status::failure("cannot restart Quillet: " + why);
}

}  // namespace quillet::linux_backend
