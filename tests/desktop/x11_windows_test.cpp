#include "capture/paste.hpp"
#include "platform/linux/x11_windows.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#undef Status

#include <cstdlib>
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

}  // namespace
}  // namespace quillet::linux_backend
