// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A per-user install of an "old" Quillet and a signed "new" release archive of it, made with the
// real minisign and tar in a temporary folder. The programs are shell scripts that print their
// version, which is all a test needs to tell the two apart.

#include "app_process.hpp"
#include "updates/install.hpp"
#include "updates/manifest.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quillet::test {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const fs::path& path, const std::string& text, fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, permissions);
}

inline int run(const std::string& command) { return std::system(command.c_str()); }

inline std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// What a program folder's bin/quillet says: the version of the install that holds it.
inline std::string program_says(const fs::path& folder) {
  return testing::command_output(quoted(folder / "bin/quillet") + " 2>&1");
}

class ReleaseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quillet-update.XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    ASSERT_EQ(run("minisign -G -W -p " + quoted(root_ / "key.pub") + " -s " + quoted(root_ / "key.sec") + " >/dev/null"), 0)
        << "minisign is missing (scripts/install-deps installs it)";
    ASSERT_EQ(run("minisign -G -W -p " + quoted(root_ / "other.pub") + " -s " + quoted(root_ / "other.sec") + " >/dev/null"), 0);
    make_install("0.6.0");
    archive_ = make_archive("0.7.0");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // ~/.local/share/quillet as install.sh leaves it.
  void make_install(const std::string& version) {
    write_program(install_folder(), version);
    write_text(install_folder() / "installed-files", "file /home/someone/.local/share/applications/dev.quillet.Quillet.desktop\n");
  }

  fs::path make_archive(const std::string& version) {
    const std::string name = release_folder_name(version, current_platform());
    const fs::path stage = root_ / ("stage-" + version);
    write_program(stage / name, version);
    write_text(stage / name / "install.sh", "#!/bin/sh\n", fs::perms::owner_all);
    // Something large enough to be written in many pieces.
    fs::create_directories(stage / name / "share/quillet");
    EXPECT_EQ(run("head -c 3000000 /dev/urandom > " + quoted(stage / name / "share/quillet/blob")), 0);
    const fs::path archive = root_ / (name + ".tar.gz");
    EXPECT_EQ(run("tar -C " + quoted(stage) + " -czf " + quoted(archive) + " " + name), 0);
    return archive;
  }

  // The signature file's text, as the release script makes it.
  std::string sign(const fs::path& file, const std::string& key = "key", const std::string& extra = "") {
    const fs::path signature = root_ / (file.filename().string() + "." + key + ".minisig");
    EXPECT_EQ(run("minisign -S -s " + quoted(root_ / (key + ".sec")) + " -m " + quoted(file) + " -x " + quoted(signature) +
                  " " + extra + " >/dev/null"),
              0);
    return read_text(signature);
  }

  std::string public_key(const std::string& key = "key") {
    std::istringstream lines(read_text(root_ / (key + ".pub")));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    return line;
  }

  fs::path install_folder() const { return root_ / "share/quillet"; }
  fs::path program() const { return install_folder() / "bin/quillet"; }

  fs::path root_;
  fs::path archive_;

 private:
  static void write_program(const fs::path& folder, const std::string& version) {
    write_text(folder / "bin/quillet", "#!/bin/sh\necho 'Quillet " + version + "'\n", fs::perms::owner_all);
    write_text(folder / "uninstall.sh", "#!/bin/sh\n", fs::perms::owner_all);
    write_text(folder / "share/applications/dev.quillet.Quillet.desktop", "[Desktop Entry]\n");
  }
};

}  // namespace quillet::test
