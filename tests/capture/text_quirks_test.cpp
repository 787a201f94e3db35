// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/atspi/text_quirks.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillet::linux_backend {
namespace {

TEST(ToolkitNamed, KnowsTheBrowsersWhateverTheCase) {
  EXPECT_EQ(toolkit_named("Gecko"), Toolkit::Gecko);
  EXPECT_EQ(toolkit_named("gecko"), Toolkit::Gecko);
  EXPECT_EQ(toolkit_named("Chromium"), Toolkit::Chromium);
  EXPECT_EQ(toolkit_named("GTK"), Toolkit::Other);
  EXPECT_EQ(toolkit_named("Qt"), Toolkit::Other);
  EXPECT_EQ(toolkit_named(""), Toolkit::Other);
}

struct SelectionCase {
  const char* name;
  Toolkit toolkit;
  std::string answered;
  std::optional<std::string> typed;
};

class SelectedAsTyped : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectedAsTyped, GivesTheTextACopyWouldGive) {
  const auto& c = GetParam();
  EXPECT_EQ(selected_as_typed(c.toolkit, c.answered), c.typed);
}

// What the browsers answered over the accessibility bus for whole selections of these texts.
INSTANTIATE_TEST_SUITE_P(
    Toolkits, SelectedAsTyped,
    ::testing::Values(
        SelectionCase{"GeckoPadsEveryEmoji", Toolkit::Gecko,
                      "a\U0001F600\uFEFFb\U0001F389\uFEFFc \U0001F44D\uFEFF\U0001F3FD\uFEFF done",
                      "a\U0001F600b\U0001F389c \U0001F44D\U0001F3FD done"},
        SelectionCase{"GeckoKeepsAFeffTheUserTyped", Toolkit::Gecko, "\U0001F600\uFEFF\uFEFFx\uFEFF",
                      "\U0001F600\uFEFFx\uFEFF"},
        SelectionCase{"GeckoPlainRtlAndCjkUntouched", Toolkit::Gecko,
                      "\u0645\u0631\u062D\u0628\u0627 \u4F60\u597D\uFF0C\u4E16\u754C plain",
                      "\u0645\u0631\u062D\u0628\u0627 \u4F60\u597D\uFF0C\u4E16\u754C plain"},
        SelectionCase{"OtherToolkitsKeepEveryFeff", Toolkit::Other, "\U0001F600\uFEFF", "\U0001F600\uFEFF"},
        SelectionCase{"ChromiumKeepsEveryFeff", Toolkit::Chromium, "\U0001F600\uFEFF", "\U0001F600\uFEFF"},
        SelectionCase{"AnEmbeddedObjectIsNotText", Toolkit::Gecko, "line one\uFFFCline two", std::nullopt},
        SelectionCase{"AnEmbeddedObjectIsNotTextAnywhere", Toolkit::Other, "\uFFFC", std::nullopt},
        SelectionCase{"MalformedBytesPassThrough", Toolkit::Gecko, "a\xFF\xC3", "a\xFF\xC3"}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

struct ChromiumCase {
  const char* name;
  std::string whole;
  int start;
  int end;
  std::optional<std::string> selected;
};

class ChromiumSelected : public ::testing::TestWithParam<ChromiumCase> {};

TEST_P(ChromiumSelected, FindsTheRangeTheOffsetsMean) {
  const auto& c = GetParam();
  EXPECT_EQ(chromium_selected(c.whole, c.start, c.end), c.selected);
}

// Offsets as Chromium answered them: (0, 9) for all 13 characters of the emoji text, (0, 8)
// once the last character was left out, (0, 10) for all 11 of "edit 😀 here".
INSTANTIATE_TEST_SUITE_P(
    Offsets, ChromiumSelected,
    ::testing::Values(
        ChromiumCase{"WithoutEmojiTheOffsetsAreCharacters", "\u4F60\u597D plain text", 0, 8, "\u4F60\u597D plain"},
        ChromiumCase{"WholeEmojiText", "a\U0001F600b\U0001F389c \U0001F44D\U0001F3FD done", 0, 9,
                     "a\U0001F600b\U0001F389c \U0001F44D\U0001F3FD done"},
        ChromiumCase{"AllButTheLastCharacter", "a\U0001F600b\U0001F389c \U0001F44D\U0001F3FD done", 0, 8,
                     "a\U0001F600b\U0001F389c \U0001F44D\U0001F3FD don"},
        ChromiumCase{"AfterAnEmoji", "edit \U0001F600 here", 0, 10, "edit \U0001F600 here"},
        ChromiumCase{"StartingAfterAnEmoji", "edit \U0001F600 here", 6, 10, "here"},
        ChromiumCase{"PlainPartBeforeAnEmoji", "ab\U0001F600", 0, 2, std::nullopt},
        ChromiumCase{"PlainPartBeforeAnEmojiFarFromIt", "abc d\U0001F600", 0, 3, "abc"},
        // Either side of the emoji: "x" or "x😀".
        ChromiumCase{"EndNextToAnEmojiIsEitherSide", "x\U0001F600y", 0, 1, std::nullopt},
        ChromiumCase{"TextOfEmojiOnly", "\U0001F9EA\U0001F600\U0001F389", 0, 0, std::nullopt},
        ChromiumCase{"PastTheEnd", "x\U0001F600y", 0, 3, std::nullopt},
        ChromiumCase{"Reversed", "hello", 3, 1, std::nullopt},
        ChromiumCase{"Negative", "hello", -1, 2, std::nullopt}),
    [](const ::testing::TestParamInfo<ChromiumCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet::linux_backend
