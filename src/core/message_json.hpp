// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/outcome.hpp"
#include "persistence/atomic_io.hpp"

#include <cstddef>
#include <string_view>

namespace quillet {

// Requests nest a few levels; deeper text is refused before it is parsed, because copying
// and printing a parsed value recurses once per level.
inline constexpr std::size_t kMaxMessageDepth = 64;

// One request of a page or of the headless tool as JSON, or why it is not: never an exception.
Result<Json> parse_message(std::string_view text);

}  // namespace quillet
