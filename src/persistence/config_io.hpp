#pragma once

#include "persistence/atomic_io.hpp"

#include <optional>
#include <string>

namespace quillet {

// Names the per-user configuration folder.
inline constexpr const char* kApplicationId = "dev.quillet.Quillet";

// $XDG_CONFIG_HOME/<application id>/ (else ~/.config/...), created on every call.
Result<std::filesystem::path> config_folder();
Result<std::filesystem::path> config_path();
Result<std::filesystem::path> history_path();

Result<std::string> read_config();
Status write_config(std::string_view json);

// Single keys the core reads itself; nothing when the file, the key or its type is not right.
std::optional<std::string> read_hotkey();
std::optional<std::string> read_prefill_from();
std::optional<std::string> read_panel_position();
std::optional<bool> read_wizard_completed();

}  // namespace quillet
