// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/services/shell_services.hpp"

#include "support/echo.hpp"
#include "core/app_settings.hpp"
#include "core/autostart.hpp"
#include "platform/linux/app/launcher.hpp"
#include "support/own_environment.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::linux_backend {

namespace {

using Done = ShellServices::Done;

Outcome from_status(const Status& status) {
  return status.ok() ? Outcome::success() : Outcome::failure(status.error());
}

std::string string_arg(const Json& args, const char* key) {
  auto it = args.is_object() ? args.find(key) : args.end();
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int int_arg(const Json& args, const char* key) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end() || !it->is_number()) return 0;
  const double value = it->get<double>();
  return value >= 1 && value <= 16384 ? static_cast<int>(value) : 0;
}

std::optional<double> number_arg(const Json& args, const char* key) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::filesystem::path own_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path("quillet") : path;
}

struct AccessibilitySettingsProgram {
  // The XDG_CURRENT_DESKTOP name of the desktop the program belongs to.
  std::string_view desktop;
  std::array<const char*, 3> argv;
};

constexpr std::array<AccessibilitySettingsProgram, 7> kAccessibilitySettingsPrograms = {{
    {"GNOME", {"gnome-control-center", "universal-access", nullptr}},
    {"Unity", {"gnome-control-center", "universal-access", nullptr}},
    {"KDE", {"systemsettings", "kcm_access", nullptr}},
    {"XFCE", {"xfce4-accessibility-settings", nullptr, nullptr}},
    {"MATE", {"mate-at-properties", nullptr, nullptr}},
    {"X-Cinnamon", {"cinnamon-settings", "accessibility", nullptr}},
    {"Budgie", {"budgie-control-center", "universal-access", nullptr}},
}};

bool names_desktop(std::string_view current, std::string_view desktop) {
  while (!current.empty()) {
    const auto end = current.find(':');
    const auto name = current.substr(0, end);
    if (name.size() == desktop.size() &&
        std::equal(name.begin(), name.end(), desktop.begin(), [](char a, char b) {
          return g_ascii_tolower(a) == g_ascii_tolower(b);
        }))
      return true;
    if (end == std::string_view::npos) break;
    current.remove_prefix(end + 1);
  }
  return false;
}

Outcome open_accessibility_settings() {
  // Another desktop's settings program often refuses to run, or shows a page that changes
  // nothing here: only the current desktop's is used (any, when the desktop is unnamed).
  const char* current = g_getenv("XDG_CURRENT_DESKTOP");
  const std::string_view desktop = current ? current : "";
  for (const auto& program : kAccessibilitySettingsPrograms) {
    if (!desktop.empty() && !names_desktop(desktop, program.desktop)) continue;
    gchar* found = g_find_program_in_path(program.argv[0]);
    if (!found) continue;
    g_free(found);
    GError* error = nullptr;
    auto environment = own_environment::for_user_programs();
    const bool started = g_spawn_async(nullptr, const_cast<gchar**>(program.argv.data()), environment.envp(),
                                       G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error);
    if (started) return Outcome::success();
    std::string message = error->message;
    g_error_free(error);
    return Outcome::failure(message);
  }
  return Outcome::failure("This desktop has no accessibility settings program Quillet knows how to open.");
}

Outcome open_url(const std::string& url) {
  if (!is_openable_url(url)) return Outcome::failure("Quillet does not open this address: " + clip_echo(url));
  if (url == kAccessibilitySettingsUrl) return open_accessibility_settings();
  GError* error = nullptr;
  const auto context = std::unique_ptr<GAppLaunchContext, decltype(&g_object_unref)>(g_app_launch_context_new(),
                                                                                     g_object_unref);
  for (const auto& name : own_environment::names()) g_app_launch_context_unsetenv(context.get(), name.c_str());
  if (!g_app_info_launch_default_for_uri(url.c_str(), context.get(), &error)) {
    std::string message = error ? error->message : "no application opens web pages";
    if (error) g_error_free(error);
    return Outcome::failure(message);
  }
  return Outcome::success();
}

void read_clipboard(Done done) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_text(
      clipboard,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<Done> pending(static_cast<Done*>(data));
        (*pending)(text ? Outcome::success(std::string(text)) : Outcome::success());
      },
      new Done(std::move(done)));
}

Outcome write_clipboard(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return Outcome::success();
}

std::unique_ptr<UpdateService> make_update_service(UpdateSettings settings, const std::filesystem::path& program) {
  return std::make_unique<UpdateService>(Updater(std::move(settings), std::string(app_version()), program));
}

ChannelPtr channel_arg(const Json& args, const ChannelOpener& open_channel) {
  auto it = args.is_object() ? args.find("channel") : args.end();
  return it != args.end() ? open_channel(*it) : nullptr;
}

}  // namespace

ShellServices::ShellServices(GApplication* application, Broadcast broadcast)
    : application_(application),
      broadcast_(std::move(broadcast)),
      program_(own_executable()),
      updates_(make_update_service(built_in_update_settings(), program_)) {}

void ShellServices::use_update_settings(UpdateSettings settings) {
  updates_ = make_update_service(std::move(settings), program_);
}

void ShellServices::handle(std::string_view op, const Json& args, WebWindow* window, const ChannelOpener& open_channel,
                           Done done) {
  if (op == "window.setSize") {
    const int width = int_arg(args, "width");
    const int height = int_arg(args, "height");
    if (!width || !height) return done(Outcome::failure("window.setSize needs a width and a height in pixels"));
    if (window) window->resize(width, height);
    return done(Outcome::success());
  }
  if (op == "window.setBackgroundColor") {
    const auto channel = [&](const char* key) { return number_arg(args, key).value_or(-1); };
    const double red = channel("red"), green = channel("green"), blue = channel("blue");
    if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255) {
      return done(Outcome::failure("window.setBackgroundColor needs red, green and blue from 0 to 255"));
    }
    if (window) window->set_opaque_background(GdkRGBA{red / 255, green / 255, blue / 255, 1});
    return done(Outcome::success());
  }
  if (op == "window.close") {
    done(Outcome::success());
    if (window) gtk_window_close(window->window());
    return;
  }
  if (op == "clipboard.readText") return read_clipboard(std::move(done));
  if (op == "clipboard.writeText") return done(write_clipboard(string_arg(args, "text")));
  if (op == "opener.openUrl") return done(open_url(string_arg(args, "url")));
  if (op == "autostart.isEnabled") return done(Outcome::success(autostart_enabled()));
  if (op == "autostart.enable") return done(from_status(enable_autostart(program_)));
  if (op == "autostart.disable") return done(from_status(disable_autostart()));
  if (op == "app.version") return done(Outcome::success(std::string(app_version())));
  if (op == "process.restart") return done(from_status(relaunch(application_, program_)));
  if (op == "updater.check") return updates_->check(std::move(done));
  if (op == "updater.downloadAndInstall") {
    return updates_->download_and_install(args, channel_arg(args, open_channel), std::move(done));
  }
  if (op == "updater.cancel") return updates_->cancel(std::move(done));
  if (op == "updater.close") return updates_->close(args, std::move(done));
  if (op == "event.emit") {
    const auto name = string_arg(args, "name");
    if (name.empty()) return done(Outcome::failure("event.emit needs an event name"));
    broadcast_(name, args.is_object() && args.contains("payload") ? args["payload"] : Json(nullptr));
    return done(Outcome::success());
  }
  done(Outcome::failure("unknown shell service " + clip_echo(op)));
}

}  // namespace quillet::linux_backend
