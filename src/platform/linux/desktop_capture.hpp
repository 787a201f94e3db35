// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/selection.hpp"
#include "core/panel.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quillet::linux_backend {

// A capture on the calling thread; a late copy is guarded against before it returns.
std::optional<std::string> capture_here(CaptureContext context, platform::Clipboard& clipboard);

// A capture for a panel opening, on a worker thread: the panel hears of the hotkey's keys
// being released and of the result on the main thread, and a late copy is guarded against
// only once the result has been handed on.
void capture_for_panel(CaptureContext context, platform::Clipboard& clipboard, Panel& panel, std::uint64_t gen);

}  // namespace quillet::linux_backend
