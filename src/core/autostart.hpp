// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/atomic_io.hpp"

#include <filesystem>

namespace quillet {

// Launch at login through an XDG autostart entry in $XDG_CONFIG_HOME/autostart/.
Result<std::filesystem::path> autostart_entry_path();
bool autostart_enabled();
// `executable` is the program to start at login; it gets no arguments.
Status enable_autostart(const std::filesystem::path& executable);
Status disable_autostart();

}  // namespace quillet
