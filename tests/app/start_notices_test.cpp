// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_process.hpp"
#include "notification_service.hpp"
#include "status_notifier_watcher.hpp"
#include "temp_config_home.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quillet {
namespace {

using namespace std::chrono_literals;
using testing::AppProcess;
using testing::eventually;
using testing::NotificationService;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Another program holding Control+Shift+Space, as a global shortcut of the desktop would.
class KeyHolder {
 public:
  KeyHolder() : display_(XOpenDisplay(nullptr)) {
    XGrabKey(display_, XKeysymToKeycode(display_, XK_space), ControlMask | ShiftMask, DefaultRootWindow(display_),
             False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
  }
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;
  ~KeyHolder() { XCloseDisplay(display_); }

 private:
  Display* display_;
};

class StartNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "needs a desktop session: run inside e2e/session.sh";
    }
    std::filesystem::create_directories(home.folder());
    testing::write_file(home.folder() / "config.json", "{\"wizardCompleted\": true}");
    ASSERT_TRUE(notifications.owns_name());
  }

  std::optional<NotificationService::Notification> notification_titled(const std::string& summary) {
    for (const auto& notification : notifications.received()) {
      if (notification.summary == summary) return notification;
    }
    return std::nullopt;
  }

  testing::TempConfigHome home;
  NotificationService notifications;
};

TEST_F(StartNotices, ATakenHotkeyIsToldAndItsOpenSettingsActionOpensSettings) {
  testing::StatusNotifierWatcher watcher;
  KeyHolder holder;
  AppProcess app;
  std::optional<NotificationService::Notification> told;
  ASSERT_TRUE(eventually([&] { return (told = notification_titled("Quillet has no hotkey")).has_value(); }));
  EXPECT_EQ(told->app_name, "Quillet");
  EXPECT_NE(told->body.find("Control+Shift+Space is already taken by another application"), std::string::npos)
      << told->body;
  EXPECT_NE(told->body.find("quillet --settings"), std::string::npos) << told->body;
  EXPECT_NE(std::find(told->actions.begin(), told->actions.end(), "settings"), told->actions.end());

  notifications.invoke(*told, "settings");
  EXPECT_TRUE(eventually([] { return testing::window_is_on_screen("Quillet Settings"); }));
}

TEST_F(StartNotices, ADesktopWithoutATrayIsTold) {
  AppProcess app;
  std::optional<NotificationService::Notification> told;
  ASSERT_TRUE(eventually([&] { return (told = notification_titled("Quillet is running without a tray icon")).has_value(); }));
  EXPECT_NE(told->body.find("Control+Shift+Space"), std::string::npos) << told->body;
  EXPECT_NE(told->body.find("quillet --settings"), std::string::npos) << told->body;
}

TEST_F(StartNotices, AnOrdinaryStartTellsNothingAndWritesNoGtkWarnings) {
  testing::StatusNotifierWatcher watcher;
  const auto err = home.root() / "stderr.txt";
  AppProcess app(err.string());
  ASSERT_TRUE(eventually([&] { return watcher.item().has_value(); }));
  // Past the moment a missing tray would have been told.
  std::this_thread::sleep_for(6s);
  EXPECT_TRUE(notifications.received().empty());
  const std::string output = read_text(err);
  EXPECT_EQ(output.find("CRITICAL"), std::string::npos) << output;
}

}  // namespace
}  // namespace quillet
