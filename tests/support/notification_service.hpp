// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <vector>

#include "bus_service_thread.hpp"

namespace quillet::testing {

// Plays the desktop's notification service: owns org.freedesktop.Notifications on the
// session bus, records each notification and can click one of its actions.
class NotificationService {
 public:
  struct Notification {
    guint32 id;
    std::string app_name;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;  // key, label, key, label…
    std::string sender;
  };

  NotificationService() : bus_([this](GDBusConnection* connection) { export_service(connection); }) {}
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;
  ~NotificationService() {
    bus_.stop();
    GDBusConnection* connection = bus_.connection();
    if (!connection) return;
    // The session bus connection is shared by the whole test program: give the name back.
    if (registration_) g_dbus_connection_unregister_object(connection, registration_);
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", "org.freedesktop.Notifications"), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr);
    if (reply) g_variant_unref(reply);
  }

  bool owns_name() const { return owned_; }

  std::vector<Notification> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

  // As if the user clicked the action `key` of the notification.
  void invoke(const Notification& notification, const std::string& key) {
    g_dbus_connection_emit_signal(bus_.connection(), notification.sender.empty() ? nullptr : notification.sender.c_str(),
                                  "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "ActionInvoked", g_variant_new("(us)", notification.id, key.c_str()), nullptr);
    g_dbus_connection_flush_sync(bus_.connection(), nullptr, nullptr);
  }

 private:
  void export_service(GDBusConnection* connection) {
    if (!connection) return;
    static const char* kXml =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
        "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
        "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable kVTable = {&on_method, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                                      info->interfaces[0], &kVTable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      owned_ = result == 1;  // primary owner
      g_variant_unref(reply);
    }
  }

  static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationService*>(data);
    if (std::string(method) == "GetCapabilities") {
      const gchar* capabilities[] = {"actions", "body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
      return;
    }
    const gchar *app_name = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 timeout = 0;
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app_name, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    Notification notification{0, app_name, summary, body, {}, sender};
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) notification.actions.emplace_back(action);
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    {
      std::lock_guard lock(self->mutex_);
      notification.id = static_cast<guint32>(self->received_.size() + 1);
      self->received_.push_back(notification);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", notification.id));
  }

  guint registration_ = 0;
  bool owned_ = false;
  std::mutex mutex_;
  std::vector<Notification> received_;
  BusServiceThread bus_;  // last: its thread starts once the members above exist
};

}  // namespace quillet::testing
