// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/outcome.hpp"
#include "outbound/approval.hpp"
#include "persistence/atomic_io.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillet {

inline constexpr std::chrono::milliseconds kCommandTimeLimit{15'000};
inline constexpr std::size_t kOutputLimit = 200'000;
inline constexpr std::string_view kTruncationMarker = "\n… [truncated — output exceeded the size limit]";

// What an approved command printed and how it ended.
struct CommandStepResult {
  std::string stdout_text;
  std::string stderr_text;
  int code = 0;  // the exit status, or -1 when a signal ended the shell
};

Json to_json(const CommandStepResult& result);

// `output` as UTF-8 (invalid sequences as U+FFFD), cut after kOutputLimit bytes at a
// character boundary and marked when longer.
std::string cap_output(std::string_view output);

// The shell for command steps: $SHELL, else /bin/zsh where it exists, else /bin/sh.
std::string login_shell();

// The user's home folder: $HOME, else the password database's entry.
Result<std::filesystem::path> home_folder();

// Runs shell command texts as the user's login shell would, with a hard time limit.
class CommandRunner {
 public:
  CommandRunner() : CommandRunner(kCommandTimeLimit) {}
  explicit CommandRunner(std::chrono::milliseconds time_limit) : time_limit_(time_limit) {}

  // Runs `command` through `login_shell() -lc` in `folder`, in a process group of its own,
  // feeding it `input`. Everything the command starts, detached or not, is killed once the
  // shell has ended (and its output has been read), or when the time limit passes.
  Result<CommandStepResult> run_command_step_at(const std::filesystem::path& folder, const std::string& command,
                                                const std::string& input) const;

  // Runs an approved `command` in the home folder.
  Result<CommandStepResult> run_approved(const std::string& command, const std::string& input) const;

  // Spends `token` on `command`, then runs it in the home folder.
  Result<CommandStepResult> run_command_step(ApprovalRegistry& approvals, const std::string& command,
                                             const std::string& input, const std::string& token) const;

 private:
  std::chrono::milliseconds time_limit_;
};

}  // namespace quillet
