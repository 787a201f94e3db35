// SPDX-License-Identifier: GPL-3.0-or-later
#include "outbound/utf8_carry.hpp"

namespace quillet {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct SequenceCheck {
  std::size_t valid_bytes;  // leading bytes that can belong to one well-formed sequence
  std::size_t full_length;  // length of that sequence when complete; 0 for a byte that cannot start one
};

// How far the sequence starting at `i` is well-formed, following the lead byte's ranges.
SequenceCheck check_sequence(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {1, 1};
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 0};
  }
  std::size_t valid = 1;
  for (std::size_t k = 1; k < length && i + k < s.size(); ++k) {
    const unsigned char next = byte(i + k);
    const bool in_range = k == 1 ? (next >= low && next <= high) : (next & 0xC0) == 0x80;
    if (!in_range) break;
    ++valid;
  }
  return {valid, length};
}

// True when `bytes` is the unfinished beginning of one well-formed sequence.
bool is_unfinished_sequence(std::string_view bytes) {
  const SequenceCheck check = check_sequence(bytes, 0);
  return check.valid_bytes == bytes.size() && check.valid_bytes < check.full_length;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const SequenceCheck check = check_sequence(bytes, i);
    if (check.full_length != 0 && check.valid_bytes == check.full_length) {
      text.append(bytes.substr(i, check.full_length));
      i += check.full_length;
    } else {
      text.append(kReplacement);
      i += check.valid_bytes == 0 ? 1 : check.valid_bytes;
    }
  }
  return text;
}

// Where an unfinished character begins at the end of `bytes`, else `bytes.size()`.
std::size_t unfinished_tail(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const std::size_t start = bytes.size() - back;
    if ((static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80) continue;  // a continuation byte
    return is_unfinished_sequence(bytes.substr(start)) ? start : bytes.size();
  }
  return bytes.size();
}

std::string Utf8Carry::take(std::string_view piece) {
  held_.append(piece);
  const std::size_t ready_length = unfinished_tail(held_);
  std::string ready = decode_utf8_lossy(std::string_view(held_).substr(0, ready_length));
  held_.erase(0, ready_length);
  return ready;
}

std::string Utf8Carry::finish() {
  std::string rest = decode_utf8_lossy(held_);
  held_.clear();
  return rest;
}

}  // namespace quillet
