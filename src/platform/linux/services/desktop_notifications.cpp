// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/services/desktop_notifications.hpp"

#include "persistence/config_io.hpp"

#include <cstdio>
#include <string>

namespace quillet::linux_backend {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kSettingsAction = "settings";
// Clicking the notification itself.
constexpr const char* kDefaultAction = "default";

}  // namespace

DesktopNotifications::DesktopNotifications(std::function<void()> open_settings)
    : open_settings_(std::move(open_settings)) {}

DesktopNotifications::~DesktopNotifications() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (bus_) {
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
}

bool DesktopNotifications::connect() {
  if (bus_) return true;
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus_) {
    std::fprintf(stderr, "quillet: cannot show a desktop notification: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  subscription_ = g_dbus_connection_signal_subscribe(bus_, kService, kService, nullptr, kPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  return true;
}

void DesktopNotifications::notify(const Notice& notice) {
  if (!connect()) return;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", kDefaultAction);
  g_variant_builder_add(&actions, "s", "Open Settings");
  g_variant_builder_add(&actions, "s", kSettingsAction);
  g_variant_builder_add(&actions, "s", "Open Settings");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kApplicationId));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  g_dbus_connection_call(bus_, kService, kPath, kService, "Notify",
                         g_variant_new("(susssasa{sv}i)", "Quillet", 0u, kApplicationId, notice.summary.c_str(),
                                       notice.body.c_str(), &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, on_sent, this);
}

void DesktopNotifications::on_sent(GObject* bus, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (!reply) {
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      std::fprintf(stderr, "quillet: cannot show a desktop notification: %s\n", error->message);
    }
    g_error_free(error);
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  static_cast<DesktopNotifications*>(data)->shown_.insert(id);
}

void DesktopNotifications::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                     GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  const std::string name = signal;
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    const std::string chosen = action;
    if (self->shown_.count(id) && (chosen == kSettingsAction || chosen == kDefaultAction)) self->open_settings_();
  } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    self->shown_.erase(id);
  }
}

}  // namespace quillet::linux_backend
