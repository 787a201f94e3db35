// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/keyboard.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace quillet::linux_backend {

// Keys a capture types, sent only once the user has let go of the portal's global shortcut:
// the compositor adds the user's held modifiers to the keys sent, and Ctrl+Shift+Insert copies
// nothing. The portal tells when the shortcut's key goes up (`Deactivated`), not when its
// modifiers do: a short pause follows. Where the hotkey is a desktop shortcut that starts
// Quillet again, nothing tells, and that start takes longer than a press.
class ShortcutReleaseKeys final : public platform::KeySynthesizer {
 public:
  ShortcutReleaseKeys(GDBusConnection* bus, std::shared_ptr<platform::KeySynthesizer> keys);
  ShortcutReleaseKeys(const ShortcutReleaseKeys&) = delete;
  ShortcutReleaseKeys& operator=(const ShortcutReleaseKeys&) = delete;
  ~ShortcutReleaseKeys() override;

  // The portal's shortcut went down.
  void pressed();

  bool available() override { return keys_->available(); }
  void wait_for_release(std::chrono::milliseconds bound) override;
  // The probe runs while the shortcut is held: nothing to wait for then.
  void wait_for_shortcut_release(std::chrono::milliseconds) override {}
  Status send(const platform::KeyChord& chord) override { return keys_->send(chord); }

 private:
  static void on_deactivated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                             gpointer self);

  GDBusConnection* bus_;
  std::shared_ptr<platform::KeySynthesizer> keys_;
  guint subscription_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

}  // namespace quillet::linux_backend
