// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/app/main_thread.hpp"

#include <glib.h>

namespace quillet::linux_backend {

void run_on_main(std::function<void()> work) {
  if (g_main_context_is_owner(g_main_context_default())) return work();
  // Always queued otherwise: g_main_context_invoke would run `work` on the calling thread whenever
  // the main loop happens to be between iterations, out of order with the work already queued.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),  // owned by the source until it is destroyed
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace quillet::linux_backend
