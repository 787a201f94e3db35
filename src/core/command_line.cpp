// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/command_line.hpp"

#include "core/app_settings.hpp"

namespace quillet {

LaunchRequest parse_command_line(std::span<const char* const> args) {
  bool settings = false;
  for (const std::string_view arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return LaunchRequest::print_help;
    if (arg == "--version") return LaunchRequest::print_version;
    if (arg == "--settings") settings = true;
  }
  return settings ? LaunchRequest::open_settings : LaunchRequest::show_panel;
}

std::string version_text() { return std::string(kProductName) + " " + std::string(app_version()) + "\n"; }

std::string help_text() {
  return "Usage: quillet [--settings | --version | --help]\n"
         "       quillet transform [--template ID] [--model PROVIDER/MODEL] [--allow-commands] [FILE|-]\n"
         "       quillet templates [--json]\n"
         "\n"
         "Transforms the text you select in any application: select it and press the global\n"
         "hotkey (Ctrl+Shift+Space unless you chose another in Settings).\n"
         "\n"
         "Without options Quillet starts in the tray; while it runs, starting it again shows its\n"
         "panel. To summon the panel from a shortcut of your own, bind the command `quillet` to\n"
         "a key in your desktop's keyboard settings.\n"
         "\n"
         "  --settings   open the settings window, starting Quillet first if it is not running\n"
         "  --version    print the version and exit\n"
         "  --help       print this help and exit\n"
         "\n"
         "quillet transform runs a template over a file or standard input and writes the result\n"
         "to standard output; quillet templates lists the templates. See quillet transform --help.\n";
}

}  // namespace quillet
