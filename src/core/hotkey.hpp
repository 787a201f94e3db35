// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notices.hpp"
#include "persistence/atomic_io.hpp"
#include "platform/global_shortcuts.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

inline constexpr std::string_view kDefaultHotkey = "Control+Shift+Space";
// Tells the configuration windows the key the desktop moved the hotkey to: {"hotkey": ...}.
inline constexpr std::string_view kHotkeyMovedEvent = "quillet://hotkey-moved";

// A parsed accelerator: modifiers and one physical key, named by its W3C `code` value.
struct Accelerator {
  enum Modifier : unsigned { kControl = 1, kShift = 2, kAlt = 4, kSuper = 8 };
  unsigned modifiers = 0;
  std::string key;
  unsigned scancode = 0;  // the key's evdev scancode

  // X servers with the evdev driver number keys by scancode + 8, whatever the layout.
  unsigned x11_keycode() const { return scancode + 8; }
};

// "Control+Shift+Space" and the like: modifier names (Control, Shift, Alt, Super, each at
// most once) then one physical key name, joined by "+". The message names the accelerator.
Result<Accelerator> parse_accelerator(std::string_view text);
// The other way round, modifiers in the order above: "Control+Shift+Space".
std::string accelerator_text(unsigned modifiers, std::string_view key);

// The text in double quotes with escapes for quotes, backslashes and control characters.
std::string debug_quoted(std::string_view text);

// The accelerators to try at start: the configured one (when it differs from the default),
// then the default.
std::vector<std::string> hotkey_candidates(const std::optional<std::string>& configured);

// The accelerator registered now, empty when none is.
class RegisteredAccelerator {
 public:
  std::string get() const;
  void set(std::string accelerator);

 private:
  mutable std::mutex mutex_;
  std::string accelerator_;
};

inline RegisteredAccelerator CURRENT;

// The one global hotkey of the program; each press runs `on_press`.
class GlobalHotkey {
 public:
  GlobalHotkey(platform::GlobalShortcuts& shortcuts, std::function<void()> on_press, std::ostream& diagnostics);

  // `moved` runs with the new key when the user gave the shortcut another key in the
  // desktop's own settings.
  void on_desktop_move(std::function<void(const std::string&)> moved);

  // Replaces whatever this program registered by `accelerator`.
  Status register_accelerator(const std::string& accelerator);
  // Registers the first candidate that works, writing one line for each that fails.
  HotkeyResolution resolve_hotkey(const std::vector<std::string>& candidates);
  // Registers `accelerator`; when that fails, the previous one is registered again.
  Status set_hotkey(const std::string& accelerator);
  // While the hotkey recorder listens, the current combination must reach the focused window
  // instead of toggling the panel: pausing releases it (CURRENT keeps naming it), resuming
  // takes it again. Registering any accelerator ends a pause.
  Status pause();
  Status resume();
  bool paused() const { return paused_; }

 private:
  platform::GlobalShortcuts& shortcuts_;
  std::function<void()> on_press_;
  std::ostream& diagnostics_;
  bool paused_ = false;
};

}  // namespace quillet
