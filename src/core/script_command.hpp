// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

namespace quillet {

// `quillet transform [--template ID] [--model PROVIDER/MODEL] [--allow-commands] [FILE|-]`
struct TransformCommand {
  std::optional<std::string> template_id;  // the configured default when absent
  std::optional<std::string> model;        // "provider/model"
  bool allow_commands = false;
  std::string file = "-";  // "-" is standard input
};

// `quillet templates [--json]`
struct TemplatesCommand {
  bool json = false;
};

// `--help` after a subcommand: the text to print.
struct CommandHelp {
  std::string text;
};

struct UsageError {
  std::string message;
};

using ScriptCommand = std::variant<TransformCommand, TemplatesCommand, CommandHelp, UsageError>;

// Exit statuses of the scripting commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // the run failed; the reason is on standard error
inline constexpr int kExitUsage = 2;    // the request cannot be run: options, template, input
inline constexpr int kExitNoDesktop = 3;  // Quillet cannot run here
inline constexpr int kExitInterrupted = 130;

// Reads the arguments after the program name; nothing when they do not start with a
// scripting command (the program then starts or summons Quillet as usual).
std::optional<ScriptCommand> parse_script_command(std::span<const char* const> args);

std::string transform_help_text();
std::string templates_help_text();

}  // namespace quillet
