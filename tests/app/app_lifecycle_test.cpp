// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_process.hpp"
#include "status_notifier_watcher.hpp"
#include "temp_config_home.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <sstream>
#include <cstdlib>

namespace quillet {
namespace {

using namespace std::chrono_literals;
using testing::AppProcess;
using testing::eventually;
using testing::window_is_on_screen;

std::size_t windows_titled(const std::string& title) {
  const std::string ids = testing::command_output("xdotool search --name '^" + title + "$' 2>/dev/null");
  return static_cast<std::size_t>(std::count(ids.begin(), ids.end(), '\n'));
}

// Asks the window manager to close the window, as the title bar's close button does.
void close_window(const std::string& title) {
  const std::string ids = testing::command_output("xdotool search --name '^" + title + "$' 2>/dev/null");
  Display* display = XOpenDisplay(nullptr);
  std::istringstream lines(ids);
  for (unsigned long id = 0; lines >> id;) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // a pager or test tool asks
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }
  XCloseDisplay(display);
}

class AppLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "needs a desktop session: run inside e2e/session.sh";
    }
  }
  testing::TempConfigHome home;
};

TEST_F(AppLifecycle, FirstStartShowsTheTrayAndTheWizardAndQuitEndsWithZero) {
  testing::StatusNotifierWatcher watcher;
  ASSERT_TRUE(watcher.owns_name());
  AppProcess app;
  ASSERT_TRUE(eventually([&] { return watcher.item().has_value(); })) << "no tray item registered";
  ASSERT_TRUE(eventually([] { return window_is_on_screen("Welcome to Quillet"); })) << "wizard not shown";
  EXPECT_FALSE(window_is_on_screen("Quillet")) << "the panel starts hidden";

  std::vector<testing::StatusNotifierWatcher::MenuEntry> menu;
  ASSERT_TRUE(eventually([&] { return (menu = watcher.menu(*watcher.item())).size() == 2; }));
  EXPECT_EQ(menu[0].label, "Settings\u2026");
  EXPECT_EQ(menu[1].label, "Quit Quillet");

  watcher.click(*watcher.item(), menu[0].id);
  ASSERT_TRUE(eventually([] { return window_is_on_screen("Quillet Settings"); }));
  watcher.click(*watcher.item(), menu[0].id);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(windows_titled("Quillet Settings"), 1u) << "a second request focuses the open window";

  // Closing windows never ends the program; a closed window is created anew on request.
  close_window("Quillet Settings");
  close_window("Welcome to Quillet");
  ASSERT_TRUE(eventually([] { return windows_titled("Quillet Settings") == 0; }));
  EXPECT_FALSE(app.wait_exit(300ms).has_value());
  watcher.click(*watcher.item(), menu[0].id);
  EXPECT_TRUE(eventually([] { return window_is_on_screen("Quillet Settings"); }));

  watcher.click(*watcher.item(), menu[1].id);
  EXPECT_EQ(app.wait_exit(10s), 0);
}

TEST_F(AppLifecycle, CompletedWizardShowsNothingAtStartAndASecondLaunchShowsThePanel) {
  testing::write_file(home.folder() / "config.json", "{\"wizardCompleted\": true}");
  AppProcess app;
  // The running instance owns the application id once its setup has run.
  ASSERT_TRUE(eventually([] {
    return testing::command_output("gdbus call --session --dest org.freedesktop.DBus --object-path "
                                   "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
                                   "dev.quillet.Quillet").find("true") != std::string::npos;
  }));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(window_is_on_screen("Welcome to Quillet"));
  EXPECT_FALSE(window_is_on_screen("Quillet"));

  pid_t second = AppProcess::start();
  EXPECT_EQ(AppProcess::wait_exit_of(second, 10s), 0) << "the second launch must hand over and end";
  EXPECT_TRUE(eventually([] { return window_is_on_screen("Quillet"); })) << "panel not shown";
  pid_t third = AppProcess::start();
  EXPECT_EQ(AppProcess::wait_exit_of(third, 10s), 0);
  EXPECT_TRUE(window_is_on_screen("Quillet")) << "a second launch shows, never toggles away";
  EXPECT_FALSE(app.wait_exit(100ms).has_value()) << "the first instance keeps running";
}

TEST_F(AppLifecycle, TheInstalledProgramOpensNoTestHook) {
  testing::write_file(home.folder() / "config.json", "{\"wizardCompleted\": true}");
  const auto hook_path = home.root() / "hook.sock";
  ::setenv("QUILLET_DEBUG_HOOK", hook_path.c_str(), 1);
  AppProcess app;
  ::unsetenv("QUILLET_DEBUG_HOOK");
  ASSERT_TRUE(eventually([] {
    return testing::command_output("gdbus call --session --dest org.freedesktop.DBus --object-path "
                                   "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
                                   "dev.quillet.Quillet").find("true") != std::string::npos;
  }));
  // Once a second launch has shown the panel, the panel and everything set up with it exist.
  pid_t second = AppProcess::start();
  EXPECT_EQ(AppProcess::wait_exit_of(second, 10s), 0);
  ASSERT_TRUE(eventually([] { return window_is_on_screen("Quillet"); }));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(hook_path)));
}

}  // namespace
}  // namespace quillet
