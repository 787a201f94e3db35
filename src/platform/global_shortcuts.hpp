// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/atomic_io.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace quillet::platform {

// The desktop's global shortcuts as far as this program holds them. UI thread only.
class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  virtual Status unregister_all() = 0;
  // Fails with a message naming `accelerator` when it does not parse or the desktop refuses
  // it (another application holds it). `on_press` runs on the UI thread at each press.
  virtual Status register_shortcut(const std::string& accelerator, std::function<void()> on_press) = 0;
  // Moves the shortcut to `accelerator`: what it held before is released.
  virtual Status change_shortcut(const std::string& accelerator, std::function<void()> on_press) {
    if (auto cleared = unregister_all(); !cleared.ok()) return cleared;
    return register_shortcut(accelerator, std::move(on_press));
  }
  // The key the desktop holds for the shortcut, where the desktop decides it (the user may
  // change it in the desktop's own settings); nothing where it holds the one registered.
  virtual std::optional<std::string> bound_accelerator() { return std::nullopt; }
  // `changed` runs on the UI thread each time the desktop says the shortcut's key changed.
  virtual void on_desktop_change(std::function<void()> /*changed*/) {}
};

}  // namespace quillet::platform
