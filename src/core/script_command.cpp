// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/script_command.hpp"

#include <string_view>

namespace quillet {

namespace {

// One option with a value, given as "--name VALUE" or "--name=VALUE".
struct ValueOption {
  std::string_view name;
  std::optional<std::string>* target;
};

UsageError missing_value(std::string_view option) {
  return {"option " + std::string(option) + " needs a value — see quillet transform --help"};
}

UsageError unknown_option(std::string_view command, std::string_view option) {
  return {"unknown option " + std::string(option) + " — see quillet " + std::string(command) + " --help"};
}

std::optional<UsageError> check_model(const std::string& model) {
  const auto slash = model.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == model.size()) {
    return UsageError{"--model takes PROVIDER/MODEL, for example openai/gpt-4o-mini — got \"" + model + "\""};
  }
  return std::nullopt;
}

ScriptCommand parse_transform(std::span<const char* const> args) {
  TransformCommand command;
  const ValueOption options[] = {{"--template", &command.template_id}, {"--model", &command.model}};
  std::optional<std::string> file;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!options_end && arg.size() > 1 && arg.starts_with('-')) {
      if (arg == "--") {
        options_end = true;
        continue;
      }
      if (arg == "--help" || arg == "-h") return CommandHelp{transform_help_text()};
      if (arg == "--allow-commands") {
        command.allow_commands = true;
        continue;
      }
      bool matched = false;
      for (const auto& option : options) {
        if (arg == option.name) {
          if (i + 1 >= args.size()) return missing_value(option.name);
          *option.target = args[++i];
          matched = true;
        } else if (arg.starts_with(option.name) && arg.size() > option.name.size() && arg[option.name.size()] == '=') {
          *option.target = std::string(arg.substr(option.name.size() + 1));
          matched = true;
        }
      }
      if (!matched) return unknown_option("transform", arg);
      continue;
    }
    if (file) return UsageError{"quillet transform reads one file at a time — got \"" + *file + "\" and \"" + std::string(arg) + "\""};
    file = std::string(arg);
  }
  if (command.template_id && command.template_id->empty()) return UsageError{"--template needs a template id — see quillet templates"};
  if (command.model) {
    if (auto error = check_model(*command.model)) return *error;
  }
  if (file) command.file = *file;
  return command;
}

ScriptCommand parse_templates(std::span<const char* const> args) {
  TemplatesCommand command;
  for (const std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") return CommandHelp{templates_help_text()};
    if (arg == "--json") {
      command.json = true;
      continue;
    }
    if (arg.starts_with('-')) return unknown_option("templates", arg);
    return UsageError{"quillet templates takes no arguments — got \"" + std::string(arg) + "\""};
  }
  return command;
}

}  // namespace

std::optional<ScriptCommand> parse_script_command(std::span<const char* const> args) {
  if (args.empty()) return std::nullopt;
  const std::string_view name = args.front();
  const auto rest = args.subspan(1);
  if (name == "transform") return parse_transform(rest);
  if (name == "templates") return parse_templates(rest);
  return std::nullopt;
}

std::string transform_help_text() {
  return "Usage: quillet transform [--template ID] [--model PROVIDER/MODEL] [--allow-commands] [FILE|-]\n"
         "\n"
         "Runs a template over the text of FILE (or standard input) with your configured models and\n"
         "writes the result to standard output as it arrives. Uses the running Quillet, starting it\n"
         "if needed.\n"
         "\n"
         "  --template ID        the template to run (see quillet templates); default: your default template\n"
         "  --model P/M          use this model instead of your primary and fallback models\n"
         "  --allow-commands     let a pipeline run its command steps without \"Always allow\"\n"
         "\n"
         "Exit status: 0 done; 1 the transform failed; 2 the request cannot be run (options, template,\n"
         "input); 3 Quillet cannot run here (no display or no session bus); 130 interrupted.\n";
}

std::string templates_help_text() {
  return "Usage: quillet templates [--json]\n"
         "\n"
         "Lists the templates of the panel: id, a tab, and the name, one a line.\n"
         "\n"
         "  --json   an array of objects with id, name and kind instead\n";
}

}  // namespace quillet
