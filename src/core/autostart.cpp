// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/autostart.hpp"

#include "persistence/config_io.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

namespace quillet {

namespace {

// Desktop-entry Exec values quote with double quotes and escape \ " ` $.
std::string quoted_exec(const std::filesystem::path& executable) {
  std::string quoted = "\"";
  for (char c : executable.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

Result<std::filesystem::path> autostart_entry_path() {
  auto folder = config_folder();
  if (!folder.ok()) return folder;
  return folder.value().parent_path() / "autostart" / (std::string(kApplicationId) + ".desktop");
}

bool autostart_enabled() {
  auto path = autostart_entry_path();
  if (!path.ok()) return false;
  std::ifstream file(path.value());
  if (!file) return false;
  for (std::string line; std::getline(file, line);) {
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

Status enable_autostart(const std::filesystem::path& executable) {
  auto path = autostart_entry_path();
  if (!path.ok()) return Status::failure(path.error());
  std::error_code error;
  std::filesystem::create_directories(path.value().parent_path(), error);
  if (error) return Status::failure("cannot create " + path.value().parent_path().string() + ": " + error.message());
  std::ostringstream entry;
  entry << "[Desktop Entry]\nType=Application\nName=Quillet\nComment=Transform selected text from any application\n"
        << "Exec=" << quoted_exec(executable) << "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  std::ofstream file(path.value(), std::ios::trunc);
  file << entry.str();
  file.close();
  if (!file) return Status::failure("cannot write " + path.value().string());
  return Done{};
}

Status disable_autostart() {
  auto path = autostart_entry_path();
  if (!path.ok()) return Status::failure(path.error());
  std::error_code error;
  std::filesystem::remove(path.value(), error);
  if (error) return Status::failure("cannot remove " + path.value().string() + ": " + error.message());
  return Done{};
}

}  // namespace quillet
