// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/script_command.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

std::string joined(const std::vector<const char*>& args) {
  std::string text;
  for (const char* arg : args) text += std::string(arg) + " ";
  return text;
}

TEST(ScriptCommand, OtherArgumentsAreNotScriptingCommands) {
  const std::vector<std::vector<const char*>> cases = {{}, {"--settings"}, {"notes.txt"}, {"--", "transform"}, {"Transform"}};
  for (const auto& args : cases) EXPECT_FALSE(parse_script_command(args)) << joined(args);
}

TEST(ScriptCommand, TransformReadsItsOptionsAndFile) {
  struct Case {
    std::vector<const char*> args;
    std::optional<std::string> template_id;
    std::optional<std::string> model;
    bool allow_commands;
    std::string file;
  };
  const Case cases[] = {
      {{"transform"}, std::nullopt, std::nullopt, false, "-"},
      {{"transform", "-"}, std::nullopt, std::nullopt, false, "-"},
      {{"transform", "--template", "fix", "notes.txt"}, "fix", std::nullopt, false, "notes.txt"},
      {{"transform", "notes.txt", "--template=fix"}, "fix", std::nullopt, false, "notes.txt"},
      // Model names may hold slashes of their own: the provider is what comes before the first.
      {{"transform", "--model", "openrouter/meta/llama-3"}, std::nullopt, "openrouter/meta/llama-3", false, "-"},
      {{"transform", "--allow-commands", "--model=ollama/qwen"}, std::nullopt, "ollama/qwen", true, "-"},
      {{"transform", "--", "--template"}, std::nullopt, std::nullopt, false, "--template"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_script_command(c.args);
    ASSERT_TRUE(parsed) << joined(c.args);
    const auto* command = std::get_if<TransformCommand>(&*parsed);
    ASSERT_NE(command, nullptr) << joined(c.args);
    EXPECT_EQ(command->template_id, c.template_id) << joined(c.args);
    EXPECT_EQ(command->model, c.model) << joined(c.args);
    EXPECT_EQ(command->allow_commands, c.allow_commands) << joined(c.args);
    EXPECT_EQ(command->file, c.file) << joined(c.args);
  }
}

TEST(ScriptCommand, UsageErrorsNameTheProblem) {
  struct Case {
    std::vector<const char*> args;
    std::string message_part;
  };
  const Case cases[] = {
      {{"transform", "--template"}, "--template needs a value"},
      {{"transform", "--template="}, "--template needs a template id"},
      {{"transform", "--model", "gpt-4o"}, "PROVIDER/MODEL"},
      {{"transform", "--model", "/gpt"}, "PROVIDER/MODEL"},
      {{"transform", "--model", "openai/"}, "PROVIDER/MODEL"},
      {{"transform", "--temperature", "1"}, "unknown option --temperature"},
      {{"transform", "a.txt", "b.txt"}, "one file at a time"},
      {{"templates", "--verbose"}, "unknown option --verbose"},
      {{"templates", "extra"}, "takes no arguments"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_script_command(c.args);
    ASSERT_TRUE(parsed) << joined(c.args);
    const auto* error = std::get_if<UsageError>(&*parsed);
    ASSERT_NE(error, nullptr) << joined(c.args);
    EXPECT_NE(error->message.find(c.message_part), std::string::npos) << error->message;
  }
}

TEST(ScriptCommand, TemplatesAndHelp) {
  const auto json = parse_script_command(std::vector<const char*>{"templates", "--json"});
  ASSERT_TRUE(json && std::holds_alternative<TemplatesCommand>(*json));
  EXPECT_TRUE(std::get<TemplatesCommand>(*json).json);
  // Help wins over everything else, even a usage error after it.
  for (const auto& args : {std::vector<const char*>{"transform", "--help", "--bogus"}, {"templates", "-h"}}) {
    const auto help = parse_script_command(args);
    ASSERT_TRUE(help && std::holds_alternative<CommandHelp>(*help)) << joined(args);
    EXPECT_TRUE(std::get<CommandHelp>(*help).text.starts_with("Usage: quillet " + std::string(args[0])));
  }
}

}  // namespace
}  // namespace quillet
