// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/own_environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace quillet::own_environment {

namespace {

constexpr const char* kRecord = "QUILLET_OWN_ENVIRONMENT";

std::vector<std::string> recorded() {
  std::vector<std::string> list;
  const char* value = std::getenv(kRecord);
  std::string_view rest = value ? value : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    if (const auto name = rest.substr(0, colon); !name.empty()) list.emplace_back(name);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return list;
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

void record(std::vector<std::string> list, const std::string& name) {
  if (contains(list, name)) return;
  std::string joined;
  for (const auto& each : list) joined += each + ':';
  ::setenv(kRecord, (joined + name).c_str(), 1);
}

}  // namespace

void set(const std::string& name, const std::string& value) {
  auto list = recorded();
  if (std::getenv(name.c_str()) && !contains(list, name)) return;
  ::setenv(name.c_str(), value.c_str(), 1);
  record(std::move(list), name);
}

std::vector<std::string> names() {
  auto list = recorded();
  list.emplace_back(kRecord);
  return list;
}

EnvironmentBlock::EnvironmentBlock(std::vector<std::string> entries) : entries_(std::move(entries)) {
  pointers_.reserve(entries_.size() + 1);
  for (auto& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

EnvironmentBlock for_user_programs() {
  const auto own = names();
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    if (!contains(own, text.substr(0, text.find('=')))) entries.emplace_back(text);
  }
  return EnvironmentBlock(std::move(entries));
}

}  // namespace quillet::own_environment
