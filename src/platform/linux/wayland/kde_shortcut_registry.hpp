// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/hotkey.hpp"
#include "persistence/atomic_io.hpp"

#include <gio/gio.h>

#include <array>
#include <optional>
#include <string>

namespace quillet::linux_backend {

// The key as KDE's shortcut registry stores it: a Qt key code with Qt's modifier bits;
// nothing for a key Qt has no code for.
std::optional<int> qt_key_code(const Accelerator& accelerator);
// The other way round: "Alt+KeyQ" for Qt's Alt+Q; nothing for a key with no name here.
std::optional<std::string> accelerator_of_qt_key(int combination);

// KDE Plasma's global shortcut registry (kglobalaccel), which holds the keys of every
// application's global shortcuts, those bound through the desktop portal included. The portal
// only changes keys by opening System Settings; the registry changes them in place, the way
// System Settings itself does, and tells the portal. UI thread only.
class KdeShortcutRegistry {
 public:
  // Component, action, component's display name, action's display name.
  using ActionId = std::array<std::string, 4>;

  explicit KdeShortcutRegistry(GDBusConnection* bus) : bus_(bus) {}

  // The action named `action` and described as `description` of a component that is live
  // (its owner runs); nothing where no registry runs (not Plasma) or it holds no such action.
  std::optional<ActionId> find(const std::string& action, const std::string& description) const;
  // Gives the action `key` as its only key; fails when the registry kept another key (the
  // combination belongs to another shortcut) or the call failed.
  Status set_key(const ActionId& action, int key) const;
  // The action's key; nothing when it has none or the call failed.
  std::optional<int> key(const ActionId& action) const;

 private:
  GDBusConnection* bus_;
};

}  // namespace quillet::linux_backend
