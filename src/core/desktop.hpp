// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/selection.hpp"
#include "core/session_paths.hpp"
#include "persistence/atomic_io.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// What the commands need from the windowing side of the application.
// The headless tool implements it without a display; the capture and paste-back defaults
// are what a process without a desktop session can do.
// Null once the text has been pasted; a sentence for the user when it could only be left on
// the clipboard for them to paste.
using PasteAnswer = Result<std::optional<std::string>>;

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual void panel_hide() = 0;
  // Shows and focuses the window with this label, creating it when it does not exist.
  virtual void open_aux_window(std::string_view label) = 0;
  // Registers `accel` as the global hotkey; the previous one stays when this fails.
  virtual Status set_hotkey(const std::string& accel) = 0;
  // Releases the global hotkey while the hotkey recorder listens, and takes it back. Without a
  // desktop nothing is grabbed, so there is nothing to release.
  virtual Status pause_hotkey(bool /*paused*/) { return Done{}; }
  // Whether Quillet may read selections and synthesise keys; `prompt` also asks the desktop
  // to switch its accessibility support on.
  virtual bool ax_trusted(bool /*prompt*/) { return false; }
  // Whether the session has an accessibility bus at all; without one, granting can never succeed.
  virtual bool ax_bus_available() { return false; }
  // One selection capture of the application the panel was summoned from. Blocks: call it
  // off the thread that delivers page calls.
  virtual std::optional<std::string> capture_selection() { return capture_without_desktop().text; }
  // Pastes `text` into that application. Blocks for the activation pause.
  virtual PasteAnswer paste_back(const std::string& /*text*/) {
    return PasteAnswer::failure("paste-back needs a desktop session, and this process has none");
  }
  virtual SessionPaths session_paths() { return {}; }
  // The key that opens the panel where the desktop, not Quillet, decides it (the user changed
  // it in the desktop's settings); nothing where it is the configured one.
  virtual std::optional<std::string> desktop_hotkey() { return std::nullopt; }
  // The desktop's own shortcut for Quillet: "status" reads it, "add" adds it with the current
  // hotkey, "remove" takes it away.
  virtual Result<DesktopShortcutState> desktop_shortcut(const std::string& action) {
    if (action != "status") return Result<DesktopShortcutState>::failure("no desktop session to add a shortcut to");
    return DesktopShortcutState{};
  }
};

}  // namespace quillet
