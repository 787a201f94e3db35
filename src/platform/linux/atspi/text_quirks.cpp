// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/atspi/text_quirks.hpp"

#include <cctype>

namespace quillet::linux_backend {

namespace {

constexpr char32_t kPadding = 0xFEFF;
constexpr char32_t kObjectReplacement = 0xFFFC;
constexpr char32_t kLastBasic = 0xFFFF;

// One UTF-8 character: its code point and its length in bytes; a malformed byte counts as
// one character of its own that is never a padding or an object.
struct Character {
  char32_t code_point;
  std::size_t length;
};

Character character_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1 || at + length > text.size()) return {lead, 1};
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, length};
}

bool has_beyond_basic_plane(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto character = character_at(text, at);
    if (character.code_point > kLastBasic) return true;
    at += character.length;
  }
  return false;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

Toolkit toolkit_named(std::string_view toolkit_name) {
  if (equals_ignoring_case(toolkit_name, "gecko")) return Toolkit::Gecko;
  if (equals_ignoring_case(toolkit_name, "chromium")) return Toolkit::Chromium;
  return Toolkit::Other;
}

std::optional<std::string> selected_as_typed(Toolkit toolkit, std::string_view answered, std::string_view whole) {
  if (toolkit == Toolkit::Chromium && has_beyond_basic_plane(whole)) return std::nullopt;
  std::string typed;
  typed.reserve(answered.size());
  bool after_beyond_basic = false;
  for (std::size_t at = 0; at < answered.size();) {
    const auto character = character_at(answered, at);
    if (character.code_point == kObjectReplacement) return std::nullopt;
    const bool padding = toolkit == Toolkit::Gecko && after_beyond_basic && character.code_point == kPadding;
    if (!padding) typed.append(answered.substr(at, character.length));
    after_beyond_basic = character.code_point > kLastBasic;
    at += character.length;
  }
  return typed;
}

bool needs_whole_text(Toolkit toolkit) { return toolkit == Toolkit::Chromium; }

bool believes_empty_selection(Toolkit toolkit) { return toolkit == Toolkit::Other; }

bool replaces_exactly(Toolkit toolkit) { return toolkit == Toolkit::Other; }

}  // namespace quillet::linux_backend
