// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

namespace quillet::utf8 {

// Length of the longest prefix of `bytes` that is well-formed UTF-8.
std::size_t valid_prefix_length(std::string_view bytes);

inline bool is_valid(std::string_view bytes) { return valid_prefix_length(bytes) == bytes.size(); }

// Largest length <= `limit` that does not split a character of the (valid) UTF-8 text.
std::size_t boundary_at_or_before(std::string_view text, std::size_t limit);

}  // namespace quillet::utf8
