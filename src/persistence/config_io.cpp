// SPDX-License-Identifier: GPL-3.0-or-later
#include "persistence/config_io.hpp"

#include "support/echo.hpp"
#include "support/file_descriptor.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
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
  if (auto status = ensure_private_folder(folder); !status.ok()) {
    return Result<std::filesystem::path>::failure(status.error());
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

namespace {

// Why the stored text is not a configuration document, or nothing when it is one (or when
// there is nothing to lose: no file, or only white space).
std::optional<std::string> unreadable_reason(const std::filesystem::path& path) {
  auto text = read_json_or_empty(path, "");
  if (!text.ok()) return text.error();
  if (text.value().find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  try {
    if (nlohmann::json::parse(text.value()).is_object()) return std::nullopt;
    return std::string("it holds JSON that is not an object");
  } catch (const nlohmann::json::exception& error) {  // bad syntax, or a number too large to hold
    return library_message(error);
  }
}

// The kept copy holds what config.json held: only this user may read it.
void make_private(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() >= 0) ::fchmod(fd.get(), 0600);
}

// Gives the stored file a second name, so that replacing config.json leaves it there. A hard
// link keeps config.json in place until the replacement lands; a rename is the fallback.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& config) {
  const auto base = kept_config_path(config, std::time(nullptr));
  for (int attempt = 1; attempt <= 100; ++attempt) {
    auto kept = base;
    if (attempt > 1) kept += "-" + std::to_string(attempt);
    if (::link(config.c_str(), kept.c_str()) == 0 || (errno != EEXIST && ::rename(config.c_str(), kept.c_str()) == 0)) {
      make_private(kept);
      return kept;
    }
    if (errno == EEXIST) continue;
    return Result<std::filesystem::path>::failure("cannot keep " + config.string() + " as " + kept.string() + ": " +
                                                   std::strerror(errno));
  }
  return Result<std::filesystem::path>::failure("cannot keep " + config.string() + ": too many kept copies already");
}

}  // namespace

std::filesystem::path kept_config_path(const std::filesystem::path& config, std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
  auto kept = config;
  kept += std::string(".unreadable-") + stamp;
  return kept;
}

Result<std::optional<KeptConfig>> write_config(std::string_view json) {
  using Answer = Result<std::optional<KeptConfig>>;
  auto path = config_path();
  if (!path.ok()) return Answer::failure(path.error());
  try {
    [[maybe_unused]] const auto document = nlohmann::json::parse(json);
  } catch (const nlohmann::json::exception& error) {
    return Answer::failure(invalid_json_message(error));
  }
  std::optional<KeptConfig> kept;
  if (auto reason = unreadable_reason(path.value())) {
    auto aside = keep_aside(path.value());
    if (!aside.ok()) return Answer::failure(aside.error());
    kept = KeptConfig{aside.value(), *reason};
  }
  if (auto status = write_json_atomic(path.value(), json); !status.ok()) return Answer::failure(status.error());
  return kept;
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
