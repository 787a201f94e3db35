// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notices.hpp"
#include "persistence/atomic_io.hpp"

#include <optional>
#include <string_view>

namespace quillet {

// The steps of start-up that need the desktop, in the order setup runs them.
class SetupHost {
 public:
  virtual ~SetupHost() = default;
  virtual Status create_tray() = 0;
  virtual Status init_panel() = 0;
  // Registers the first hotkey candidate that works.
  virtual HotkeyResolution register_startup_hotkey() = 0;
  virtual void open_aux_window(std::string_view label) = 0;
  // Tells the user through the desktop, not in a window of ours.
  virtual void notify(const Notice& notice) = 0;
};

inline constexpr std::string_view kNoHotkeyLine =
    "quillet: no global hotkey registered \u2014 every candidate failed; set one in Settings";

// Runs the setup routine; a failure aborts start-up with its message.
Status run_setup(SetupHost& host, std::optional<bool> wizard_completed);

}  // namespace quillet
