// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/desktop_capture.hpp"

#include "platform/linux/app/main_thread.hpp"

namespace quillet::linux_backend {

std::optional<std::string> capture_here(CaptureContext context, platform::Clipboard& clipboard) {
  auto result = capture_with_diag(context);
  if (result.pending_copy) guard_against_late_copy(clipboard, *result.pending_copy);
  return result.text;
}

void capture_for_panel(CaptureContext context, platform::Clipboard& clipboard, Panel& panel, std::uint64_t gen) {
  spawn_thread([context = std::move(context), &clipboard, &panel, gen]() mutable {
    context.keys_done = [&panel, gen] { run_on_main([&panel, gen] { panel.release_keyboard(gen); }); };
    auto result = capture_with_diag(context);
    run_on_main([&panel, gen, ready = selection_ready_payload(result, gen)] { panel.finish_capture(gen, ready); });
    // X reuses a closed client's identifiers: an application started since may look like the
    // one copied from, so a newer opening's copy ends the guard.
    if (result.pending_copy) {
      guard_against_late_copy(clipboard, *result.pending_copy, [gen] { return SHOW_GEN.load() != gen; });
    }
  });
}

}  // namespace quillet::linux_backend
