// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/atomic_io.hpp"
#include "platform/clipboard.hpp"
#include "platform/keyboard.hpp"
#include "platform/selection_probe.hpp"
#include "platform/window_system.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace quillet {

// How long the keystroke waits for the reactivated application to have the focus.
inline constexpr std::chrono::milliseconds kFocusBound{500};

struct PasteContext {
  platform::Clipboard& clipboard;
  platform::KeySynthesizer& keys;
  platform::WindowSystem& windows;
  platform::SelectionProbe& probe;
  std::function<void()> hide_panel;
};

// Puts `text` on the clipboard, hides the panel, brings back the application the panel
// was summoned from, selects again what was captured there and pastes over it. The
// clipboard keeps `text`.
Status paste_back(const std::string& text, PasteContext& context);

// Where the desktop lets no application activate another one or type into it unasked
// (Wayland), the remembered application only gets the result straight into its text through
// the accessibility interface, or by Ctrl+V where a keyboard is offered (a remote-desktop
// portal); anywhere else the result stays on the clipboard and the answer says so.
struct FocusPasteContext {
  platform::Clipboard& clipboard;
  platform::KeySynthesizer& keys;
  platform::SelectionProbe& probe;
  std::function<void()> hide_panel;
};

inline constexpr std::string_view kPasteYourself =
    "Copied \u2014 press Ctrl+V in your app to paste it. This desktop lets Quillet paste only into text fields "
    "that support accessibility.";
inline constexpr std::string_view kTargetLeft =
    "The app you came from no longer has the text field focused \u2014 the result is on the clipboard.";

// Null once pasted, else the sentence for the user (the panel then stays open).
Result<std::optional<std::string>> paste_into_focus(const std::string& text, FocusPasteContext& context);

// Asks the window manager to activate the remembered window; the remembered application
// when its window still exists.
std::optional<platform::FrontmostApp> reactivate_frontmost(platform::WindowSystem& windows);

// Ctrl+V, or Ctrl+Shift+V when `target` is a terminal emulator.
Status send_ctrl_v(PasteContext& context, std::optional<platform::WindowId> target);

}  // namespace quillet
