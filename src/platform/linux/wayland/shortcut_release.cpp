// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wayland/shortcut_release.hpp"

#include "platform/linux/wayland/portal_client.hpp"
#include <thread>

namespace quillet::linux_backend {

namespace {

constexpr std::chrono::milliseconds kModifiersAfterKey{200};

}  // namespace

ShortcutReleaseKeys::ShortcutReleaseKeys(GDBusConnection* bus, std::shared_ptr<platform::KeySynthesizer> keys)
    : bus_(bus), keys_(std::move(keys)) {
  if (bus_) {
    subscription_ = g_dbus_connection_signal_subscribe(bus_, nullptr, "org.freedesktop.portal.GlobalShortcuts",
                                                       "Deactivated", kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       on_deactivated, this, nullptr);
  }
}

ShortcutReleaseKeys::~ShortcutReleaseKeys() {
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
}

void ShortcutReleaseKeys::on_deactivated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                         GVariant*, gpointer data) {
  auto* self = static_cast<ShortcutReleaseKeys*>(data);
  {
    std::lock_guard lock(self->mutex_);
    self->held_ = false;
  }
  self->released_.notify_all();
}

void ShortcutReleaseKeys::pressed() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void ShortcutReleaseKeys::wait_for_release(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  if (!held_) return;
  released_.wait_for(lock, bound, [this] { return !held_; });
  // A release that never came is not waited for twice.
  held_ = false;
  lock.unlock();
  // The portal tells when the shortcut's key goes up; its modifiers follow a moment later.
  std::this_thread::sleep_for(kModifiersAfterKey);
}

}  // namespace quillet::linux_backend
