// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/atspi/text_quirks.hpp"

#include <cctype>
#include <vector>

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

// Where each character starts, in bytes, with the end of the text last; and whether it lies
// beyond the basic plane.
struct Characters {
  std::vector<std::size_t> starts;
  std::vector<bool> beyond_basic;
};

Characters characters_of(std::string_view text) {
  Characters characters;
  for (std::size_t at = 0; at < text.size();) {
    const auto character = character_at(text, at);
    characters.starts.push_back(at);
    characters.beyond_basic.push_back(character.code_point > kLastBasic);
    at += character.length;
  }
  characters.starts.push_back(text.size());
  return characters;
}

// The one character offset that Chromium reports as `reported`, if only one does.
std::optional<std::size_t> chromium_offset(const Characters& characters, int reported) {
  std::optional<std::size_t> found;
  std::size_t beyond_before = 0;
  for (std::size_t offset = 0; offset < characters.starts.size(); ++offset) {
    if (offset > 0 && characters.beyond_basic[offset - 1]) ++beyond_before;
    if (offset - beyond_before != static_cast<std::size_t>(reported)) continue;
    if (found) return std::nullopt;
    found = offset;
  }
  return found;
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

std::optional<std::string> selected_as_typed(Toolkit toolkit, std::string_view answered) {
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

std::optional<std::string> chromium_selected(std::string_view whole, int start, int end) {
  if (start < 0 || end < start) return std::nullopt;
  const auto characters = characters_of(whole);
  const auto first = chromium_offset(characters, start);
  const auto last = chromium_offset(characters, end);
  if (!first || !last) return std::nullopt;
  const auto from = characters.starts[*first];
  return std::string(whole.substr(from, characters.starts[*last] - from));
}

bool believes_empty_selection(Toolkit toolkit) { return toolkit == Toolkit::Other; }

bool replaces_exactly(Toolkit toolkit) { return toolkit == Toolkit::Other; }

}  // namespace quillet::linux_backend
