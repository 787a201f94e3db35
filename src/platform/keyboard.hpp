// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/atomic_io.hpp"

#include <chrono>

namespace quillet::platform {

// The Insert key in a chord's `letter`.
inline constexpr char kInsertKey = 'I';

// A keyboard shortcut to synthesise: Control, optionally Shift, and one key.
struct KeyChord {
  bool shift = false;
  char letter = 'c';  // 'c', 'v' or kInsertKey

  bool operator==(const KeyChord&) const = default;
};

// Synthesised keyboard input into whatever window has the focus. Callable from any thread.
class KeySynthesizer {
 public:
  virtual ~KeySynthesizer() = default;
  // Whether the desktop lets this program synthesise keys.
  virtual bool available() = 0;
  // Waits until the user holds no key (lock keys aside), at most `bound`.
  virtual void wait_for_release(std::chrono::milliseconds bound) = 0;
  // Waits until the user holds no key but modifiers, at most `bound`: a global shortcut's
  // key grab, which keeps the focus from the application, ends when its key is released.
  virtual void wait_for_shortcut_release(std::chrono::milliseconds bound) { wait_for_release(bound); }
  // Presses and releases the chord. Fails with "event source" when no keys can be
  // synthesised at all, "key event" when one of the events cannot be made.
  virtual Status send(const KeyChord& chord) = 0;
};

}  // namespace quillet::platform
