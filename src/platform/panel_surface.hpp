// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/window_system.hpp"

#include <optional>

namespace quillet::platform {

// A rectangle in the desktop's physical pixels, origin top left, y downwards.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct PixelSize {
  int width = 0;
  int height = 0;
};

// The panel's window. UI thread only.
class PanelSurface {
 public:
  virtual ~PanelSurface() = default;
  // 640 by 72 logical pixels: every opening starts compact.
  virtual void set_compact_size() = 0;
  // The monitor holding `near` (else the one under the pointer), in physical pixels.
  virtual std::optional<PixelRect> monitor_near(std::optional<WindowId> near) = 0;
  virtual std::optional<PixelSize> outer_size() = 0;
  virtual void move_to(int x, int y) = 0;
  // Maps the panel above everything without taking the keyboard focus, so the
  // application underneath keeps its focus and selection for the capture.
  virtual void bring_forward() = 0;
  // Gives the panel the keyboard focus.
  virtual void take_focus() = 0;
  virtual void hide() = 0;
  virtual bool visible() = 0;
};

}  // namespace quillet::platform
