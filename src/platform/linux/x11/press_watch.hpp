// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/x11/connection.hpp"
#include "platform/user_presses.hpp"

#include <memory>

namespace quillet::linux_backend {

// Raw key and button presses through XInput 2, which sees them whichever client gets them and
// needs no grab, and the window's focus changes, both on a connection of its own so that they
// come in the order they happened. Presses synthesised through XTEST count as well: on-screen
// keyboards and remote desktops type that way.
class X11PressWatch final : public platform::PressWatch {
 public:
  // Nothing when the X server has no XInput 2.
  static std::unique_ptr<X11PressWatch> start(XWindow window);
  bool pressed() override;

 private:
  explicit X11PressWatch(XWindow window) : window_(window) {}
  void take_queued_events();

  X11Connection connection_;
  XWindow window_;
  int xinput_opcode_ = 0;
  bool focused_ = false;
  bool pressed_ = false;
};

}  // namespace quillet::linux_backend
