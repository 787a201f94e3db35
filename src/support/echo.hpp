// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace quillet {

// How much of the caller's own input a message quotes back.
inline constexpr std::size_t kEchoLimit = 120;

// `text` as a message may quote it: at most `limit` bytes, cut at a character boundary and
// ended with "…" when longer; bytes that are not UTF-8 end the quote early.
std::string clip_echo(std::string_view text, std::size_t limit = kEchoLimit);

// A library exception's message without the JSON library's internal "[json.exception.…] "
// prefix, its quoted input clipped.
std::string library_message(const std::exception& error);

}  // namespace quillet
