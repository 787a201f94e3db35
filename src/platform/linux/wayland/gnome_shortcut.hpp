// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/hotkey.hpp"
#include "persistence/atomic_io.hpp"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillet::linux_backend {

// `accelerator` in GNOME's keybinding notation ("<Control><Shift>space"); nothing for a key
// that has no name there.
std::optional<std::string> gnome_binding(const Accelerator& accelerator);
// The other way round ("<Primary><Alt>q" → "Control+Alt+KeyQ"); nothing for a binding that
// names no key Quillet knows.
std::optional<std::string> accelerator_of_gnome_binding(const std::string& binding);

// Quillet's entry among GNOME's custom keyboard shortcuts (the media-keys settings), which run
// a command on a key press: the way in where GNOME binds no shortcut for applications. The
// user's other custom shortcuts are never touched.
class GnomeShortcut {
 public:
  // Nothing where GNOME's media-keys settings are not installed.
  static std::optional<GnomeShortcut> find(std::string command);

  // Whether Quillet's entry is in GNOME's list.
  bool added() const;
  // The entry's binding in GNOME's notation; empty when there is none.
  std::string binding() const;
  // Adds Quillet's entry with `accelerator`, or changes its binding when it is there already.
  Status add(const std::string& accelerator);
  // Takes Quillet's entry out of GNOME's list and clears it.
  Status remove();

  // Runs `changed` on the UI thread each time the entry's binding changes (in GNOME's own
  // keyboard settings too) for as long as the answer lives.
  class BindingWatch;
  std::shared_ptr<BindingWatch> watch_binding(std::function<void()> changed) const;

 private:
  explicit GnomeShortcut(std::string command) : command_(std::move(command)) {}

  std::string command_;
};

}  // namespace quillet::linux_backend
