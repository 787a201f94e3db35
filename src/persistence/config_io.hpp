// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/atomic_io.hpp"

#include <ctime>
#include <optional>
#include <string>

namespace quillet {

// Names the per-user configuration folder.
inline constexpr const char* kApplicationId = "dev.quillet.Quillet";

// $XDG_CONFIG_HOME/<application id>/ (else ~/.config/...), created on every call.
Result<std::filesystem::path> config_folder();
Result<std::filesystem::path> config_path();
Result<std::filesystem::path> history_path();

// A stored config.json that did not hold a JSON object, kept under another name before a
// write replaced it.
struct KeptConfig {
  std::filesystem::path path;
  std::string reason;  // why it could not be read
};

Result<std::string> read_config();
// Writes `json` (which must parse) as config.json. A stored file that is not a JSON object is
// never overwritten: it is first kept beside it, and the answer says where.
Result<std::optional<KeptConfig>> write_config(std::string_view json);

// The name a config file that could not be read is kept under: "config.json.unreadable-"
// followed by the local date and time of `when`.
std::filesystem::path kept_config_path(const std::filesystem::path& config, std::time_t when);

// Single keys the core reads itself; nothing when the file, the key or its type is not right.
std::optional<std::string> read_hotkey();
std::optional<std::string> read_prefill_from();
std::optional<std::string> read_panel_position();
std::optional<bool> read_wizard_completed();

}  // namespace quillet
