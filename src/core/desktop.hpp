#pragma once

#include "persistence/atomic_io.hpp"

#include <string>
#include <string_view>

namespace quillet {

// What the commands need from the windowing side of the application.
// The headless tool implements it without a display.
class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual void panel_hide() = 0;
  // Shows and focuses the window with this label, creating it when it does not exist.
  virtual void open_aux_window(std::string_view label) = 0;
  // Registers `accel` as the global hotkey; the previous one stays when this fails.
  virtual Status set_hotkey(const std::string& accel) = 0;
};

}  // namespace quillet
