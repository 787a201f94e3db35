// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/app/main_thread.hpp"

#include <glib.h>

#include <memory>

namespace quillet::linux_backend {

void run_on_main(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));  // owned by the main loop until run
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quillet::linux_backend
