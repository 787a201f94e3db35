// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillet {

// What one start of the program was asked to do.
enum class LaunchRequest {
  show_panel,     // start, or show the running copy's panel
  open_settings,  // start if needed, then open the settings window
  print_version,
  print_help,
};

// Reads the arguments after the program name. Anything unknown is ignored: a second start,
// however it was launched, still shows the panel.
LaunchRequest parse_command_line(std::span<const char* const> args);

std::string version_text();
std::string help_text();

}  // namespace quillet
