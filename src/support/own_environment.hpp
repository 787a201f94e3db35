// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// Quillet tunes its own processes (and the WebKit helpers they start) through environment
// variables. Programs started for the user — browsers, settings panels, command steps — must
// not inherit that tuning, so every such variable is recorded here.
namespace quillet::own_environment {

// Sets name=value unless the user set name already; a value Quillet set itself (in this process
// or in the one that restarted it) is Quillet's own and is replaced.
void set(const std::string& name, const std::string& value);

// The variables Quillet set for itself, and the variable that records them.
std::vector<std::string> names();

// A NAME=value list with the null-terminated pointer array exec-style calls take.
class EnvironmentBlock {
 public:
  explicit EnvironmentBlock(std::vector<std::string> entries);
  EnvironmentBlock(EnvironmentBlock&&) = default;
  EnvironmentBlock& operator=(EnvironmentBlock&&) = default;
  EnvironmentBlock(const EnvironmentBlock&) = delete;
  EnvironmentBlock& operator=(const EnvironmentBlock&) = delete;

  char** envp() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// This process's environment without Quillet's own variables.
EnvironmentBlock for_user_programs();

}  // namespace quillet::own_environment
