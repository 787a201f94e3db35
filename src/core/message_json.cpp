// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/message_json.hpp"

#include "support/echo.hpp"

namespace quillet {

namespace {

bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<Json> parse_message(std::string_view text) {
  if (nests_deeper_than(text, kMaxMessageDepth)) {
    return Result<Json>::failure("nested more than " + std::to_string(kMaxMessageDepth) + " levels deep");
  }
  try {
    return Json::parse(text);
  } catch (const Json::exception& error) {
    return Result<Json>::failure(library_message(error));
  }
}

}  // namespace quillet
