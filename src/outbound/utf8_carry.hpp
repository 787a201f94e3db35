// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace quillet {

// `bytes` as UTF-8 text in which each malformed or unfinished sequence becomes one U+FFFD
// (the maximal subpart of a broken sequence is replaced as a whole).
std::string decode_utf8_lossy(std::string_view bytes);

// Holds back the bytes of a character split across network reads, so that it is never
// forwarded in two halves. Bytes no later byte can repair become U+FFFD at once: what is held
// never grows past one unfinished character, whatever the body holds.
class Utf8Carry {
 public:
  // Adds `piece` and returns the text now ready to forward (possibly empty).
  std::string take(std::string_view piece);

  // Whatever is still held, decoded leniently; empties the carry.
  std::string finish();

 private:
  std::string held_;
};

}  // namespace quillet
