// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/web/web_sandbox.hpp"

#include <cstdio>
#include <optional>
#include <string>

namespace quillet::linux_backend {

namespace {

// Why bubblewrap cannot sandbox a process here, or nothing when it can. The trial asks for the
// namespaces WebKit asks for; WebKit itself gives up on the whole program when they fail.
std::optional<std::string> sandbox_problem() {
  g_autofree char* bwrap = g_find_program_in_path("bwrap");
  if (!bwrap) return "bubblewrap (bwrap) is not installed";
  g_autofree char* truth = g_find_program_in_path("true");
  if (!truth) return "the sandbox could not be tried (no \"true\" program)";
  const char* argv[] = {bwrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", truth, nullptr};
  g_autofree char* errors = nullptr;
  int status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                    nullptr, &errors, &status, &error)) {
    std::string reason = std::string("bwrap could not be started: ") + error->message;
    g_error_free(error);
    return reason;
  }
  if (g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  std::string reason = errors && *errors ? g_strstrip(errors) : "bwrap failed";
  return "bwrap cannot create namespaces here (" + reason + ")";
}

}  // namespace

void use_web_sandbox(WebKitWebContext* context) {
  if (const auto problem = sandbox_problem()) {
    std::fprintf(stderr, "quillet: the pages run without WebKit's sandbox: %s\n", problem->c_str());
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace quillet::linux_backend
