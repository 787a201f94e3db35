// SPDX-License-Identifier: GPL-3.0-or-later
#include "outbound/utf8_carry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";
const std::string kEuro = "\xE2\x82\xAC";

struct LossyCase {
  const char* name;
  std::string bytes;
  std::string text;
};

TEST(DecodeUtf8Lossy, ReplacesEachBrokenSequenceOnce) {
  const std::vector<LossyCase> cases = {
      {"empty", "", ""},
      {"valid text passes unchanged", "a" + kEuro + "\xF0\x9F\x98\x80", "a" + kEuro + "\xF0\x9F\x98\x80"},
      {"unfinished at the end", "ab\xE2\x82", "ab" + kFffd},
      {"unfinished four-byte sequence", "\xF0\x9F\x98", kFffd},
      {"byte that never starts a sequence", "a\xFF" "b", "a" + kFffd + "b"},
      {"cut short by an ASCII byte", "\xE2\x82" "A", kFffd + "A"},
      {"lone continuation bytes", "\x80\x80", kFffd + kFffd},
      {"overlong form", "\xC0\xAF", kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << c.name;
}

struct CarryCase {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<std::string> ready;  // what each piece releases
  std::string rest;                // what `finish` returns
};

TEST(Utf8Carry, HoldsOnlyAnUnfinishedCharacterAtTheEnd) {
  const std::vector<CarryCase> cases = {
      {"valid pieces pass whole", {"ab", "cd"}, {"ab", "cd"}, ""},
      {"character split 1+2", {"a\xE2", "\x82\xAC" "b"}, {"a", kEuro + "b"}, ""},
      {"character split 1+1+1", {"\xE2", "\x82", "\xAC"}, {"", "", kEuro}, ""},
      {"invalid byte is replaced at once", {"ok \xFF", "more ", "text"}, {"ok " + kFffd, "more ", "text"}, ""},
      {"invalid byte before a split character", {"\xFF\xE2", "\x82\xAC"}, {kFffd, kEuro}, ""},
      {"unfinished sequence at the end", {"end \xE2\x82"}, {"end "}, kFffd},
      {"unfinished sequence broken by the next piece", {"\xE2\x82", "A", "B"}, {"", kFffd + "A", "B"}, ""},
      {"lone continuation bytes at the end", {"a\x80\x80\x80"}, {"a" + kFffd + kFffd + kFffd}, ""},
      {"empty piece releases nothing", {"", "x"}, {"", "x"}, ""},
  };
  for (const auto& c : cases) {
    Utf8Carry carry;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) EXPECT_EQ(carry.take(c.pieces[i]), c.ready[i]) << c.name << " piece " << i;
    EXPECT_EQ(carry.finish(), c.rest) << c.name;
    EXPECT_EQ(carry.finish(), "") << c.name << ": finish empties the carry";
  }
}

}  // namespace
}  // namespace quillet
