// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <webkit2/webkit2.h>

namespace quillet::linux_backend {

// Runs the pages' web processes in WebKit's sandbox (bubblewrap namespaces and a system-call
// filter) where bubblewrap can build one on this machine. Where it cannot (not installed, or
// namespaces refused, as in some containers) the pages run without it and one line on standard
// error says why. Call it before the context starts any web process.
void use_web_sandbox(WebKitWebContext* context);

}  // namespace quillet::linux_backend
