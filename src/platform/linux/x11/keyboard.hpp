// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/keyboard.hpp"
#include "platform/linux/x11/connection.hpp"

namespace quillet::linux_backend {

// Key events synthesised through the XTEST extension; they reach the focused window as
// if typed on the keyboard.
class X11Keyboard final : public platform::KeySynthesizer {
 public:
  explicit X11Keyboard(X11Connection& connection);

  bool available() override { return xtest_; }
  void wait_for_release(std::chrono::milliseconds bound) override;
  void wait_for_shortcut_release(std::chrono::milliseconds bound) override;
  Status send(const platform::KeyChord& chord) override;

 private:
  enum class Keys { All, BesidesModifiers };
  bool any_key_held(Keys keys);
  void wait_while_held(Keys keys, std::chrono::milliseconds bound);
  unsigned char letter_keycode(char letter);

  X11Connection& connection_;
  bool xtest_ = false;
};

}  // namespace quillet::linux_backend
