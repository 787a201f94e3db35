// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/hotkey.hpp"

#include "support/echo.hpp"

#include <array>
#include <cstdio>
#include <utility>

namespace quillet {

namespace {

struct KeyName {
  std::string_view code;
  unsigned scancode;
};

// W3C UI Events `code` values and the Linux evdev scancodes of the same physical keys.
constexpr auto kKeys = std::to_array<KeyName>({
    {"Escape", 1},        {"Digit1", 2},        {"Digit2", 3},          {"Digit3", 4},
    {"Digit4", 5},        {"Digit5", 6},        {"Digit6", 7},          {"Digit7", 8},
    {"Digit8", 9},        {"Digit9", 10},       {"Digit0", 11},         {"Minus", 12},
    {"Equal", 13},        {"Backspace", 14},    {"Tab", 15},            {"KeyQ", 16},
    {"KeyW", 17},         {"KeyE", 18},         {"KeyR", 19},           {"KeyT", 20},
    {"KeyY", 21},         {"KeyU", 22},         {"KeyI", 23},           {"KeyO", 24},
    {"KeyP", 25},         {"BracketLeft", 26},  {"BracketRight", 27},   {"Enter", 28},
    {"KeyA", 30},         {"KeyS", 31},         {"KeyD", 32},           {"KeyF", 33},
    {"KeyG", 34},         {"KeyH", 35},         {"KeyJ", 36},           {"KeyK", 37},
    {"KeyL", 38},         {"Semicolon", 39},    {"Quote", 40},          {"Backquote", 41},
    {"Backslash", 43},    {"KeyZ", 44},         {"KeyX", 45},           {"KeyC", 46},
    {"KeyV", 47},         {"KeyB", 48},         {"KeyN", 49},           {"KeyM", 50},
    {"Comma", 51},        {"Period", 52},       {"Slash", 53},          {"NumpadMultiply", 55},
    {"Space", 57},        {"CapsLock", 58},     {"F1", 59},             {"F2", 60},
    {"F3", 61},           {"F4", 62},           {"F5", 63},             {"F6", 64},
    {"F7", 65},           {"F8", 66},           {"F9", 67},             {"F10", 68},
    {"NumLock", 69},      {"ScrollLock", 70},   {"Numpad7", 71},        {"Numpad8", 72},
    {"Numpad9", 73},      {"NumpadSubtract", 74}, {"Numpad4", 75},      {"Numpad5", 76},
    {"Numpad6", 77},      {"NumpadAdd", 78},    {"Numpad1", 79},        {"Numpad2", 80},
    {"Numpad3", 81},      {"Numpad0", 82},      {"NumpadDecimal", 83},  {"IntlBackslash", 86},
    {"F11", 87},          {"F12", 88},          {"IntlRo", 89},         {"NumpadEnter", 96},
    {"NumpadDivide", 98}, {"PrintScreen", 99},  {"Home", 102},          {"ArrowUp", 103},
    {"PageUp", 104},      {"ArrowLeft", 105},   {"ArrowRight", 106},    {"End", 107},
    {"ArrowDown", 108},   {"PageDown", 109},    {"Insert", 110},        {"Delete", 111},
    {"NumpadEqual", 117}, {"Pause", 119},       {"NumpadComma", 121},   {"IntlYen", 124},
    {"ContextMenu", 127}, {"F13", 183},         {"F14", 184},           {"F15", 185},
    {"F16", 186},         {"F17", 187},         {"F18", 188},           {"F19", 189},
    {"F20", 190},         {"F21", 191},         {"F22", 192},           {"F23", 193},
    {"F24", 194},
});

struct ModifierName {
  std::string_view name;
  unsigned bit;
};

constexpr auto kModifiers = std::to_array<ModifierName>({
    {"Control", Accelerator::kControl},
    {"Shift", Accelerator::kShift},
    {"Alt", Accelerator::kAlt},
    {"Super", Accelerator::kSuper},
});

std::optional<unsigned> modifier_bit(std::string_view name) {
  for (const auto& modifier : kModifiers) {
    if (modifier.name == name) return modifier.bit;
  }
  return std::nullopt;
}

std::optional<unsigned> scancode_of(std::string_view code) {
  for (const auto& key : kKeys) {
    if (key.code == code) return key.scancode;
  }
  return std::nullopt;
}

std::vector<std::string_view> split_on_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) return parts;
    start = plus + 1;
  }
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  auto refuse = [text](const std::string& why) {
    return Result<Accelerator>::failure("cannot use " + debug_quoted(clip_echo(text)) + " as a hotkey: " + why);
  };
  const auto parts = split_on_plus(text);
  Accelerator accelerator;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto bit = modifier_bit(parts[i]);
    if (!bit) return refuse(debug_quoted(clip_echo(parts[i])) + " is not a modifier (Control, Shift, Alt or Super)");
    if (accelerator.modifiers & *bit) return refuse(clip_echo(parts[i]) + " appears twice");
    accelerator.modifiers |= *bit;
  }
  const std::string_view key = parts.back();
  if (key.empty()) return refuse("it names no key");
  if (modifier_bit(key)) return refuse("it names no key besides the modifiers");
  const auto scancode = scancode_of(key);
  if (!scancode) return refuse(debug_quoted(clip_echo(key)) + " is not a key name Quillet knows");
  accelerator.key = std::string(key);
  accelerator.scancode = *scancode;
  return accelerator;
}

std::string accelerator_text(unsigned modifiers, std::string_view key) {
  std::string text;
  if (modifiers & Accelerator::kControl) text += "Control+";
  if (modifiers & Accelerator::kShift) text += "Shift+";
  if (modifiers & Accelerator::kAlt) text += "Alt+";
  if (modifiers & Accelerator::kSuper) text += "Super+";
  return text + std::string(key);
}

std::string debug_quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      case '\0': quoted += "\\0"; break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", byte);
          quoted += escape;
        } else {
          quoted += c;
        }
      }
    }
  }
  return quoted + "\"";
}

std::vector<std::string> hotkey_candidates(const std::optional<std::string>& configured) {
  if (configured && *configured != kDefaultHotkey) return {*configured, std::string(kDefaultHotkey)};
  return {std::string(kDefaultHotkey)};
}

std::string RegisteredAccelerator::get() const {
  std::lock_guard lock(mutex_);
  return accelerator_;
}

void RegisteredAccelerator::set(std::string accelerator) {
  std::lock_guard lock(mutex_);
  accelerator_ = std::move(accelerator);
}

GlobalHotkey::GlobalHotkey(platform::GlobalShortcuts& shortcuts, std::function<void()> on_press,
                           std::ostream& diagnostics)
    : shortcuts_(shortcuts), on_press_(std::move(on_press)), diagnostics_(diagnostics) {}

void GlobalHotkey::on_desktop_move(std::function<void(const std::string&)> moved) {
  shortcuts_.on_desktop_change([this, moved = std::move(moved)] {
    const auto bound = shortcuts_.bound_accelerator();
    if (!bound || *bound == CURRENT.get()) return;
    CURRENT.set(*bound);
    diagnostics_ << "quillet: the desktop's settings moved the hotkey to " << *bound << std::endl;
    moved(*bound);
  });
}

Status GlobalHotkey::register_accelerator(const std::string& accelerator) {
  paused_ = false;
  if (auto registered = shortcuts_.change_shortcut(accelerator, on_press_); !registered.ok()) return registered;
  // A desktop that keeps the user's own key for the shortcut may not have taken this one.
  CURRENT.set(shortcuts_.bound_accelerator().value_or(accelerator));
  return Done{};
}

HotkeyResolution GlobalHotkey::resolve_hotkey(const std::vector<std::string>& candidates) {
  HotkeyResolution resolution;
  for (const auto& candidate : candidates) {
    const auto registered = register_accelerator(candidate);
    if (registered.ok()) {
      resolution.registered = CURRENT.get();
      break;
    }
    diagnostics_ << "quillet: hotkey registration failed for " << debug_quoted(candidate) << ": "
                 << registered.error() << std::endl;
    resolution.failures.push_back({candidate, registered.error()});
  }
  return resolution;
}

Status GlobalHotkey::set_hotkey(const std::string& accelerator) {
  auto registered = register_accelerator(accelerator);
  if (registered.ok()) return registered;
  if (const auto previous = CURRENT.get(); !previous.empty()) register_accelerator(previous);
  return registered;
}

Status GlobalHotkey::pause() {
  if (paused_) return Done{};
  if (auto cleared = shortcuts_.unregister_all(); !cleared.ok()) return cleared;
  paused_ = true;
  return Done{};
}

Status GlobalHotkey::resume() {
  if (!paused_) return Done{};
  paused_ = false;
  const auto current = CURRENT.get();
  if (current.empty()) return Done{};
  auto registered = shortcuts_.register_shortcut(current, on_press_);
  if (!registered.ok()) {
    diagnostics_ << "quillet: hotkey registration failed for " << debug_quoted(current) << ": " << registered.error()
                 << std::endl;
  }
  return registered;
}

}  // namespace quillet
