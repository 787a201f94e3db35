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
