// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quillet::platform {

// The user's key and pointer-button presses in one window, noticed from the moment the watch
// is made: before that, nothing counts.
class PressWatch {
 public:
  virtual ~PressWatch() = default;
  // Whether the user has pressed a key or a pointer button while the window held the
  // keyboard focus.
  virtual bool pressed() = 0;
};

}  // namespace quillet::platform
