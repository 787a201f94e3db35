// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/x11/keyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

#include <array>
#include <thread>
#include <vector>

namespace quillet::linux_backend {

namespace {

constexpr std::chrono::milliseconds kReleasePollStep{2};
// Some applications read modifier state from their own key events; a short gap between
// synthesised events lets each one arrive on its own.
constexpr std::chrono::milliseconds kEventGap{3};
// evdev scancodes of C and V, for layouts that have no Latin letters.
constexpr unsigned kScancodeC = 46;
constexpr unsigned kScancodeV = 47;

}  // namespace

X11Keyboard::X11Keyboard(X11Connection& connection) : connection_(connection) {
  auto lock = connection_.lock();
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  xtest_ = connection_.display() &&
           XTestQueryExtension(connection_.display(), &event_base, &error_base, &major, &minor);
}

namespace {

void clear_key(std::array<char, 32>& keys, KeyCode code) {
  if (code) keys[code / 8] = static_cast<char>(keys[code / 8] & ~(1 << (code % 8)));
}

void clear_modifier_keys(Display* display, std::array<char, 32>& keys) {
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return;
  for (int i = 0; i < 8 * map->max_keypermod; ++i) clear_key(keys, map->modifiermap[i]);
  XFreeModifiermap(map);
}

}  // namespace

bool X11Keyboard::any_key_held(Keys which) {
  auto lock = connection_.lock();
  Display* display = connection_.display();
  std::array<char, 32> keys{};
  XQueryKeymap(display, keys.data());
  // Lock keys stay "down" for some keyboards' drivers; they change no shortcut.
  for (const KeySym lock_key : {XK_Caps_Lock, XK_Num_Lock, XK_Scroll_Lock}) {
    clear_key(keys, XKeysymToKeycode(display, lock_key));
  }
  if (which == Keys::BesidesModifiers) clear_modifier_keys(display, keys);
  for (const char byte : keys) {
    if (byte) return true;
  }
  return false;
}

void X11Keyboard::wait_while_held(Keys keys, std::chrono::milliseconds bound) {
  if (!connection_.display()) return;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (any_key_held(keys) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kReleasePollStep);
  }
}

void X11Keyboard::wait_for_release(std::chrono::milliseconds bound) { wait_while_held(Keys::All, bound); }

void X11Keyboard::wait_for_shortcut_release(std::chrono::milliseconds bound) {
  wait_while_held(Keys::BesidesModifiers, bound);
}

unsigned char X11Keyboard::letter_keycode(char letter) {
  if (letter == platform::kInsertKey) return XKeysymToKeycode(connection_.display(), XK_Insert);
  const KeySym symbol = letter == 'v' ? XK_v : XK_c;
  const KeyCode code = XKeysymToKeycode(connection_.display(), symbol);
  if (code) return code;
  return static_cast<KeyCode>((letter == 'v' ? kScancodeV : kScancodeC) + 8);
}

Status X11Keyboard::send(const platform::KeyChord& chord) {
  if (!xtest_) return Status::failure("event source");
  auto lock = connection_.lock();
  Display* display = connection_.display();
  std::vector<KeyCode> keys{XKeysymToKeycode(display, XK_Control_L)};
  if (chord.shift) keys.push_back(XKeysymToKeycode(display, XK_Shift_L));
  keys.push_back(letter_keycode(chord.letter));
  for (const KeyCode code : keys) {
    if (!code) return Status::failure("key event");
  }
  std::size_t pressed = 0;
  bool failed = false;
  for (; pressed < keys.size() && !failed; ++pressed) {
    failed = !XTestFakeKeyEvent(display, keys[pressed], True, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(kEventGap);
  }
  // Release in reverse order whatever was pressed, also after a failure.
  while (pressed > 0) {
    XTestFakeKeyEvent(display, keys[--pressed], False, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(kEventGap);
  }
  return failed ? Status::failure("key event") : Status(Done{});
}

}  // namespace quillet::linux_backend
