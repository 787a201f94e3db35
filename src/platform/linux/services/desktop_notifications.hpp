// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notices.hpp"

#include <gio/gio.h>

#include <functional>
#include <set>

namespace quillet::linux_backend {

// Desktop notifications through the freedesktop notification service, called over D-Bus
// directly: GNotification only works for an application with an installed desktop file
// (a build run from its folder has none), and libnotify would be a library for one call.
// Each notification offers "Open Settings", the way in on desktops without a tray.
class DesktopNotifications {
 public:
  explicit DesktopNotifications(std::function<void()> open_settings);
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;
  ~DesktopNotifications();

  // Sends without waiting; a desktop without the service gets one line on standard error.
  void notify(const Notice& notice);

 private:
  static void on_sent(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_signal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                        const gchar* signal, GVariant* parameters, gpointer self);
  bool connect();

  std::function<void()> open_settings_;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  // Cancelled when this object goes, so a late reply finds nobody to tell.
  GCancellable* cancellable_ = g_cancellable_new();
  std::set<guint32> shown_;
};

}  // namespace quillet::linux_backend
