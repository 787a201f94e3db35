// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/atomic_io.hpp"
#include "platform/window_system.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::platform {

// One representation the clipboard offered, as its owner delivered it.
struct ClipboardFormat {
  std::string target;  // what a requestor asks for ("UTF8_STRING", "text/html", "image/png"…)
  std::string type;    // the type the owner answered with
  int bits = 8;        // 8, 16 or 32 bits per item
  std::string data;
};

// Everything the clipboard held at one moment; empty when it had no owner.
using ClipboardContents = std::vector<ClipboardFormat>;

// The desktop's clipboard (the X11 CLIPBOARD selection). Callable from any thread but the
// UI thread, whose event loop answers the requests; every request is bounded in time.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Counts every change of the clipboard's owner since the program started.
  virtual std::uint64_t change_count() = 0;
  // Waits until the change count differs from `count`, at most `bound`; the count then.
  virtual std::uint64_t wait_for_change(std::uint64_t count, std::chrono::milliseconds bound) = 0;
  // Whether the clipboard's owner now is the application behind `window` (the X client that
  // made it); false when it is another one or cannot be told.
  virtual bool owned_by_client_of(WindowId window) = 0;
  // The clipboard's plain text; nothing when it holds no text.
  virtual std::optional<std::string> read_text() = 0;
  // Every format the clipboard offers; nothing when its owner does not answer in time.
  virtual std::optional<ClipboardContents> save() = 0;
  // Puts `contents` back unless the clipboard changed after the change count
  // `expected_count`; true when it was put back.
  virtual bool restore(const ClipboardContents& contents, std::uint64_t expected_count) = 0;
  // Replaces the clipboard with `text`; the program stays its owner.
  virtual Status write_text(const std::string& text) = 0;
};

}  // namespace quillet::platform
