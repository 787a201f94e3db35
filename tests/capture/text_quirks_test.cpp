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
  std::string whole;
  std::optional<std::string> typed;
};

class SelectedAsTyped : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectedAsTyped, GivesTheTextACopyWouldGive) {
  const auto& c = GetParam();
  EXPECT_EQ(selected_as_typed(c.toolkit, c.answered, c.whole), c.typed);
}

// What the browsers answered over the accessibility bus for whole selections of these texts.
INSTANTIATE_TEST_SUITE_P(
    Toolkits, SelectedAsTyped,
    ::testing::Values(
        SelectionCase{"GeckoPadsEveryEmoji", Toolkit::Gecko,
                      "a\U0001F600\uFEFFb\U0001F389\uFEFFc \U0001F44D\uFEFF\U0001F3FD\uFEFF done", "",
                      "a\U0001F600b\U0001F389c \U0001F44D\U0001F3FD done"},
        SelectionCase{"GeckoKeepsAFeffTheUserTyped", Toolkit::Gecko, "\U0001F600\uFEFF\uFEFFx\uFEFF", "",
                      "\U0001F600\uFEFFx\uFEFF"},
        SelectionCase{"GeckoPlainRtlAndCjkUntouched", Toolkit::Gecko,
                      "\u0645\u0631\u062D\u0628\u0627 \u4F60\u597D\uFF0C\u4E16\u754C plain", "",
                      "\u0645\u0631\u062D\u0628\u0627 \u4F60\u597D\uFF0C\u4E16\u754C plain"},
        SelectionCase{"OtherToolkitsKeepEveryFeff", Toolkit::Other, "\U0001F600\uFEFF", "",
                      "\U0001F600\uFEFF"},
        SelectionCase{"AnEmbeddedObjectIsNotText", Toolkit::Gecko, "line one\uFFFCline two", "", std::nullopt},
        SelectionCase{"AnEmbeddedObjectIsNotTextAnywhere", Toolkit::Other, "\uFFFC", "", std::nullopt},
        SelectionCase{"ChromiumWithoutEmojiIsTrusted", Toolkit::Chromium, "\u4F60\u597D plain",
                      "\u4F60\u597D plain text", "\u4F60\u597D plain"},
        // Chromium answered (0, 10) for all 11 characters of "edit 😀 here".
        SelectionCase{"ChromiumOffsetsDriftAfterAnEmoji", Toolkit::Chromium, "edit \U0001F600 her",
                      "edit \U0001F600 here", std::nullopt},
        SelectionCase{"ChromiumOffsetsDriftEvenWhereTheSelectionHasNone", Toolkit::Chromium, "ab",
                      "ab\U0001F600", std::nullopt},
        SelectionCase{"MalformedBytesPassThrough", Toolkit::Gecko, "a\xFF\xC3", "", "a\xFF\xC3"}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet::linux_backend
