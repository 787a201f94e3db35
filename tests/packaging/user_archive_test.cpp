// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user archive, installed into a private home the way a user would: the program runs
// from there (started through its menu entry), shows its tray item and panel, and uninstalling
// leaves the home as it was.
#include "app_process.hpp"
#include "status_notifier_watcher.hpp"
#include "temp_config_home.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

namespace quillet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::command_output;
using testing::eventually;

fs::path find_archive() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(QUILLET_PACKAGES_DIR, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("quillet-") && name.ends_with(".tar.gz")) return entry.path();
  }
  return {};
}

std::set<std::string> tree_of(const fs::path& root) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) paths.insert(entry.path().lexically_relative(root));
  return paths;
}

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "quillet-archive.XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

// Runs a shell command as the user of `home`. The installer runs with the XDG data folder at
// its default, ~/.local/share; the program keeps the session's, so its own data stays out.
int run_in_home(const fs::path& home, const std::string& command, bool default_data_home = false) {
  const std::string unset = default_data_home ? "-u XDG_DATA_HOME " : "";
  return std::system(("env " + unset + "HOME='" + home.string() + "' " + command + " >/dev/null").c_str());
}

int run_installer(const fs::path& home, const fs::path& script) {
  return run_in_home(home, "sh '" + script.string() + "'", true);
}

bool process_ended(pid_t pid) {
  const std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto state = stat.rfind(") ");
  return state == std::string::npos || stat[state + 2] == 'Z';
}

std::optional<pid_t> pid_of_bus_name(const std::string& name) {
  const std::string reply = command_output(
      "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
      "--method org.freedesktop.DBus.GetConnectionUnixProcessID " + name + " 2>/dev/null");
  // The reply reads "(uint32 1234,)".
  const auto number = reply.find("uint32 ");
  if (number == std::string::npos) return std::nullopt;
  return std::stoi(reply.substr(number + 7));
}

class UserArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "needs a desktop session: run inside e2e/session.sh";
    }
  }
  void TearDown() override {
    if (program_pid_ && !process_ended(*program_pid_)) ::kill(*program_pid_, SIGKILL);
    std::error_code ignored;
    fs::remove_all(home_, ignored);
    fs::remove_all(unpacked_, ignored);
  }
  fs::path home_ = make_temp_dir();
  fs::path unpacked_ = make_temp_dir();
  std::optional<pid_t> program_pid_;
  testing::TempConfigHome config;
};

TEST_F(UserArchive, InstallsIntoTheHomeRunsFromThereAndUninstallsWithoutTrace) {
  const fs::path archive = find_archive();
  ASSERT_FALSE(archive.empty()) << "no archive in " << QUILLET_PACKAGES_DIR << ": run scripts/make-packages";
  testing::write_file(config.folder() / "config.json", "{\"wizardCompleted\": true}");
  testing::write_file(home_ / "notes.txt", "the user's own file");
  const auto before = tree_of(home_);

  ASSERT_EQ(std::system(("tar -xzf '" + archive.string() + "' -C '" + unpacked_.string() + "'").c_str()), 0);
  const fs::path folder = *fs::directory_iterator(unpacked_);
  ASSERT_EQ(run_installer(home_, folder / "install.sh"), 0);

  const fs::path program = home_ / ".local/share/quillet/bin/quillet";
  const fs::path entry = home_ / ".local/share/applications/dev.quillet.Quillet.desktop";
  EXPECT_EQ(fs::read_symlink(home_ / ".local/bin/quillet"), program);
  EXPECT_TRUE(fs::exists(home_ / ".local/share/icons/hicolor/scalable/apps/dev.quillet.Quillet.svg"));
  EXPECT_TRUE(fs::exists(home_ / ".local/share/metainfo/dev.quillet.Quillet.metainfo.xml"));
  EXPECT_NE(testing::read_file(entry).find("Exec=\"" + program.string() + "\" --settings\n"), std::string::npos);
  EXPECT_EQ(std::system(("desktop-file-validate '" + entry.string() + "'").c_str()), 0);
  // Nothing of the unpacked archive is needed once installed.
  fs::remove_all(unpacked_);

  testing::StatusNotifierWatcher watcher;
  ASSERT_TRUE(watcher.owns_name());
  // Started as the menu starts it: through the desktop entry.
  ASSERT_EQ(run_in_home(home_, "gio launch '" + entry.string() + "'"), 0);
  ASSERT_TRUE(eventually([&] { return watcher.item().has_value(); }, 30s)) << "no tray item registered";
  const auto pid = program_pid_ = pid_of_bus_name(watcher.item()->bus_name);
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(*pid) + "/exe"), program);

  ASSERT_EQ(run_in_home(home_, "'" + (home_ / ".local/bin/quillet").string() + "'"), 0);
  EXPECT_TRUE(eventually([] { return testing::window_is_on_screen("Quillet"); })) << "panel not shown";

  for (const auto& item : watcher.menu(*watcher.item())) {
    if (item.label == "Quit Quillet") watcher.click(*watcher.item(), item.id);
  }
  EXPECT_TRUE(eventually([&] { return process_ended(*pid); })) << "Quit did not end the installed program";

  ASSERT_EQ(run_installer(home_, home_ / ".local/share/quillet/uninstall.sh"), 0);
  EXPECT_EQ(tree_of(home_), before);
}

}  // namespace
}  // namespace quillet
