// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/paste.hpp"
#include "platform/linux/x11/windows.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#undef Status

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillet::linux_backend {
namespace {

using namespace std::chrono_literals;

// Plain top-level windows of a client of the session's own X server, managed by its window manager.
class X11WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run inside e2e/session.sh";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False),
                       0, 1, False, AnyPropertyType, &type, &format, &count, &remaining, &data);
    if (data) XFree(data);
    if (type == None) GTEST_SKIP() << "needs a window manager";
  }
  void TearDown() override {
    if (!display_) return;
    for (const Window window : windows_) XDestroyWindow(display_, window);
    XCloseDisplay(display_);
  }

  // A new top-level window once it is on screen; None when the window manager did not map it.
  Window mapped_window() {
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
    windows_.push_back(window);
    XSelectInput(display_, window, StructureNotifyMask);
    XMapWindow(display_, window);
    XFlush(display_);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    XEvent event;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!XCheckTypedWindowEvent(display_, window, MapNotify, &event)) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      return window;
    }
    return None;
  }

  Display* display_ = nullptr;
  std::vector<Window> windows_;
  X11Connection connection_;
  X11Windows windows_system_{connection_};
};

TEST_F(X11WindowsTest, WaitEndsWhenTheWindowIsActiveOrBecomesItAndGivesUpAtTheBound) {
  const Window first = mapped_window();
  const Window second = mapped_window();
  ASSERT_TRUE(first != None && second != None) << "the window manager did not map the windows";
  windows_system_.activate(first);
  EXPECT_TRUE(windows_system_.wait_until_active(first, kFocusBound));
  EXPECT_TRUE(windows_system_.wait_until_active(first, kFocusBound)) << "already active";

  // Activated only once the wait has begun: the window manager's change must end it.
  std::thread later([&] {
    std::this_thread::sleep_for(100ms);
    windows_system_.activate(second);
  });
  EXPECT_TRUE(windows_system_.wait_until_active(second, kFocusBound));
  later.join();

  EXPECT_FALSE(windows_system_.wait_until_active(first, 200ms)) << "never activated";
  EXPECT_EQ(windows_system_.active_window()->window, second);
}

// An X server of its own with no window manager, made the display of this process while it runs.
class BareXServer {
 public:
  BareXServer() {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipe_fds[0]);
      ::dup2(pipe_fds[1], 3);
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, STDERR_FILENO);
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "320x240x24", nullptr);
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    display_ = read_display(pipe_fds[0]);
    ::close(pipe_fds[0]);
    if (const char* old = std::getenv("DISPLAY")) previous_ = old;
    if (display_) ::setenv("DISPLAY", display_->c_str(), 1);
  }
  ~BareXServer() {
    if (previous_) ::setenv("DISPLAY", previous_->c_str(), 1);
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool running() const { return display_.has_value(); }

 private:
  // Xvfb writes its display number once it accepts connections.
  static std::optional<std::string> read_display(int fd) {
    std::string number;
    pollfd readable{fd, POLLIN, 0};
    char c = 0;
    while (::poll(&readable, 1, 10000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') number += c;
    if (number.empty()) return std::nullopt;
    return ":" + number;
  }

  pid_t pid_ = -1;
  std::optional<std::string> display_;
  std::optional<std::string> previous_;
};

TEST(X11WindowsWithoutWindowManager, WaitFollowsTheInputFocus) {
  BareXServer server;
  if (!server.running()) GTEST_SKIP() << "needs Xvfb";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window first = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
  const Window second = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
  XMapWindow(display, first);
  XMapWindow(display, second);
  XSetInputFocus(display, first, RevertToParent, CurrentTime);
  XSync(display, False);
  X11Connection connection;
  X11Windows windows(connection);
  EXPECT_TRUE(windows.wait_until_active(first, kFocusBound)) << "focused already";

  // Focused by another client only once the wait has begun.
  std::thread later([second] {
    std::this_thread::sleep_for(100ms);
    Display* other = XOpenDisplay(nullptr);
    XSetInputFocus(other, second, RevertToParent, CurrentTime);
    XCloseDisplay(other);
  });
  EXPECT_TRUE(windows.wait_until_active(second, kFocusBound));
  later.join();

  EXPECT_FALSE(windows.wait_until_active(first, 200ms)) << "never focused";
  XCloseDisplay(display);
}

}  // namespace
}  // namespace quillet::linux_backend
