#include "persistence/config_io.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace quillet {

namespace {

Result<std::filesystem::path> user_config_home() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
    return std::filesystem::path(entry->pw_dir) / ".config";
  }
  return Result<std::filesystem::path>::failure("cannot determine the configuration folder: no home folder is known");
}

Result<std::filesystem::path> path_in_config_folder(const char* name) {
  auto folder = config_folder();
  if (!folder.ok()) return folder;
  return folder.value() / name;
}

std::optional<nlohmann::json> read_config_key(const char* key) {
  auto text = read_config();
  if (!text.ok()) return std::nullopt;
  auto document = nlohmann::json::parse(text.value(), nullptr, false);
  if (!document.is_object()) return std::nullopt;
  auto it = document.find(key);
  if (it == document.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> read_string_key(const char* key) {
  auto value = read_config_key(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

Result<std::filesystem::path> config_folder() {
  auto home = user_config_home();
  if (!home.ok()) return home;
  auto folder = home.value() / kApplicationId;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return Result<std::filesystem::path>::failure("cannot create " + folder.string() + ": " + error.message());
  }
  return folder;
}

Result<std::filesystem::path> config_path() { return path_in_config_folder("config.json"); }
Result<std::filesystem::path> history_path() { return path_in_config_folder("history.json"); }

Result<std::string> read_config() {
  auto path = config_path();
  if (!path.ok()) return Result<std::string>::failure(path.error());
  return read_json_or_empty(path.value(), "{}");
}

Status write_config(std::string_view json) {
  auto path = config_path();
  if (!path.ok()) return Status::failure(path.error());
  return write_json_atomic(path.value(), json);
}

std::optional<std::string> read_hotkey() { return read_string_key("hotkey"); }
std::optional<std::string> read_prefill_from() { return read_string_key("prefillFrom"); }
std::optional<std::string> read_panel_position() { return read_string_key("panelPosition"); }

std::optional<bool> read_wizard_completed() {
  auto value = read_config_key("wizardCompleted");
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

}  // namespace quillet
