// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/paste.hpp"

#include "capture/selection.hpp"
#include "core/panel.hpp"

namespace quillet {

Status paste_back(const std::string& text, PasteContext& context) {
  if (auto written = context.clipboard.write_text(text); !written.ok()) return written;
  context.hide_panel();
  const auto target = reactivate_frontmost(context.windows);
  if (!target) return send_ctrl_v(context, std::nullopt);
  // The keystroke goes to whichever window has the focus: wait until the window manager has
  // given it back, rather than for a fixed time.
  context.windows.wait_until_active(target->window, kFocusBound);
  if (target->pid) context.probe.reselect(*target->pid);
  return send_ctrl_v(context, target->window);
}

Result<std::optional<std::string>> paste_into_focus(const std::string& text, FocusPasteContext& context) {
  using Answer = Result<std::optional<std::string>>;
  using Replacement = platform::SelectionProbe::Replacement;
  if (auto written = context.clipboard.write_text(text); !written.ok()) return Answer::failure(written.error());
  const auto frontmost = FRONTMOST.get();
  const auto pid = frontmost ? frontmost->pid : std::nullopt;
  if (pid && context.probe.can_replace(*pid)) {
    // Hidden first: the application's text field gets the keyboard back when the panel goes.
    context.hide_panel();
    switch (context.probe.replace_found(*pid, text, kFocusBound)) {
      case Replacement::Replaced: return std::optional<std::string>();
      case Replacement::NotFocused: return Answer::failure(std::string(kTargetLeft));
      case Replacement::NotReplaceable: break;
    }
  }
  if (!context.keys.available()) return std::optional<std::string>(kPasteYourself);
  context.hide_panel();
  if (pid) context.probe.wait_until_active(*pid, kFocusBound);
  context.keys.wait_for_release(kKeyReleaseBound);
  if (auto sent = context.keys.send(paste_chord(false)); !sent.ok()) return Answer::failure(sent.error());
  return std::optional<std::string>();
}

std::optional<platform::FrontmostApp> reactivate_frontmost(platform::WindowSystem& windows) {
  const auto frontmost = FRONTMOST.get();
  if (!frontmost || !windows.window_exists(frontmost->window)) return std::nullopt;
  windows.activate(frontmost->window);
  return frontmost;
}

Status send_ctrl_v(PasteContext& context, std::optional<platform::WindowId> target) {
  // A modifier the user still holds (Ctrl+Enter in the panel) would change the keystroke.
  context.keys.wait_for_release(kKeyReleaseBound);
  const bool terminal = target && is_terminal_class(context.windows.window_class(*target));
  return context.keys.send(paste_chord(terminal));
}

}  // namespace quillet
