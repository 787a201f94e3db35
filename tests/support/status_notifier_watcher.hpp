// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bus_service_thread.hpp"

namespace quillet::testing {

// Plays the desktop's tray host: owns org.kde.StatusNotifierWatcher on the session bus
// and records the items that register, so a test can read and click their menus.
class StatusNotifierWatcher {
 public:
  struct Item {
    std::string bus_name;
    std::string object_path;
  };
  struct MenuEntry {
    int id;
    std::string label;
  };

  StatusNotifierWatcher() : bus_([this](GDBusConnection* connection) { export_watcher(connection); }) {}
  StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
  StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;
  ~StatusNotifierWatcher() {
    bus_.stop();
    // The session bus connection is shared by the whole test program: a registration left
    // behind would answer the next watcher's callers with this one's dead object.
    if (registration_) g_dbus_connection_unregister_object(bus_.connection(), registration_);
    if (owner_id_) g_bus_unown_name(owner_id_);
  }

  bool owns_name() const { return bus_.connection() != nullptr; }

  std::optional<Item> item() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    return items_.back();
  }

  // The item's top-level menu entries with their ids.
  std::vector<MenuEntry> menu(const Item& item) {
    std::vector<MenuEntry> entries;
    const std::string menu_path = menu_path_of(item);
    if (menu_path.empty()) return entries;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.connection(), item.bus_name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (!reply) return entries;
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      g_variant_get_child(child, 0, "i", &id);
      GVariant* properties = g_variant_get_child_value(child, 1);
      const gchar* label = nullptr;
      if (g_variant_lookup(properties, "label", "&s", &label) && label) entries.push_back({id, label});
      g_variant_unref(properties);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
  }

  void click(const Item& item, int entry_id) {
    const std::string menu_path = menu_path_of(item);
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.connection(), item.bus_name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", entry_id, "clicked", g_variant_new_int32(0), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }

 private:
  std::string menu_path_of(const Item& item) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.connection(), item.bus_name.c_str(), item.object_path.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr);
    if (!reply) return {};
    GVariant* boxed = g_variant_get_child_value(reply, 0);
    GVariant* path = g_variant_get_variant(boxed);
    std::string result = g_variant_get_string(path, nullptr);
    g_variant_unref(path);
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return result;
  }

  void export_watcher(GDBusConnection* connection) {
    if (!connection) return;
    static const char* kXml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
        "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
        "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        "<property name='ProtocolVersion' type='i' access='read'/>"
        "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
        "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable kVTable = {&on_method, &on_get_property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", info->interfaces[0],
                                                      &kVTable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    owner_id_ = g_bus_own_name_on_connection(connection, "org.kde.StatusNotifierWatcher",
                                             G_BUS_NAME_OWNER_FLAGS_REPLACE, nullptr, nullptr, nullptr, nullptr);
    // Wait until the name is ours so an application started next finds it.
    for (int i = 0; i < 200; ++i) {
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
          g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
          nullptr);
      const bool owned = reply && std::string(g_variant_get_string(g_variant_get_child_value(reply, 0), nullptr)) ==
                                      g_dbus_connection_get_unique_name(connection);
      if (reply) g_variant_unref(reply);
      if (owned) break;
      g_main_context_iteration(bus_.context(), FALSE);
      g_usleep(10000);
    }
  }

  static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierWatcher*>(data);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      // Items register either a bus name or an object path on the sender's connection.
      Item item = service[0] == '/' ? Item{sender, service} : Item{service, "/StatusNotifierItem"};
      std::lock_guard lock(self->mutex_);
      self->items_.push_back(item);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError**, gpointer) {
    const std::string name = property;
    if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  guint owner_id_ = 0;
  guint registration_ = 0;
  std::mutex mutex_;
  std::vector<Item> items_;
  BusServiceThread bus_;  // last: its thread starts once the members above exist
};

}  // namespace quillet::testing
