// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/echo.hpp"

#include "support/utf8.hpp"

namespace quillet {

std::string clip_echo(std::string_view text, std::size_t limit) {
  const std::size_t valid = utf8::valid_prefix_length(text);
  if (valid == text.size() && text.size() <= limit) return std::string(text);
  const std::string_view kept = text.substr(0, valid);
  return std::string(kept.substr(0, utf8::boundary_at_or_before(kept, limit))) + "…";
}

std::string library_message(const std::exception& error) {
  std::string_view message = error.what();
  if (message.starts_with("[json.exception.")) {
    if (const auto end = message.find("] "); end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  // The parser quotes what it read last, which may be the whole of a long input.
  return clip_echo(message, 4 * kEchoLimit);
}

}  // namespace quillet
