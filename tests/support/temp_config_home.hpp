// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>

namespace quillet::testing {

// Points XDG_CONFIG_HOME at a fresh folder for one test and removes it afterwards.
class TempConfigHome {
 public:
  TempConfigHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillet-test.XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    if (previous) previous_ = previous;
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  TempConfigHome(const TempConfigHome&) = delete;
  TempConfigHome& operator=(const TempConfigHome&) = delete;
  ~TempConfigHome() {
    if (previous_) ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path folder() const { return root_ / "dev.quillet.Quillet"; }

 private:
  std::filesystem::path root_;
  std::optional<std::string> previous_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace quillet::testing
