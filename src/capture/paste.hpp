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

// Asks the window manager to activate the remembered window; the remembered application
// when its window still exists.
std::optional<platform::FrontmostApp> reactivate_frontmost(platform::WindowSystem& windows);

// Ctrl+V, or Ctrl+Shift+V when `target` is a terminal emulator.
Status send_ctrl_v(PasteContext& context, std::optional<platform::WindowId> target);

}  // namespace quillet
