// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace quillet::linux_backend {

// Runs `work` on the GTK main thread: at once when called from the running main loop, otherwise
// queued in order.
void run_on_main(std::function<void()> work);

}  // namespace quillet::linux_backend
