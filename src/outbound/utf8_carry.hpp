#pragma once

#include <string>
#include <string_view>

namespace quillet {

// `bytes` as UTF-8 text in which each malformed or unfinished sequence becomes one U+FFFD
// (the maximal subpart of a broken sequence is replaced as a whole).
std::string decode_utf8_lossy(std::string_view bytes);

// Holds back received bytes until they form whole UTF-8 characters, so that a character
// split across network reads is never forwarded in two halves.
class Utf8Carry {
 public:
  // Adds `piece` and returns the longest valid text now ready to forward (possibly empty).
  // After an invalid sequence everything is held until `finish`.
  std::string take(std::string_view piece);

  // Whatever is still held, decoded leniently; empties the carry.
  std::string finish();

 private:
  std::string held_;
  // `held_` starts with a sequence no later byte can repair.
  bool blocked_ = false;
};

}  // namespace quillet
