// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/script_command.hpp"

namespace quillet::linux_backend {

// Runs `quillet transform` or `quillet templates` against the running copy over the session
// bus, starting Quillet first when it is not running. Returns the exit status.
int run_script_command(const ScriptCommand& command);

}  // namespace quillet::linux_backend
