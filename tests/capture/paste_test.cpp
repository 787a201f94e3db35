// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/paste.hpp"
#include "core/panel.hpp"
#include "fake_desktop.hpp"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

namespace quillet {
namespace {

using platform::FrontmostApp;
using platform::KeyChord;
using testing::CallLog;
using ::testing::ElementsAre;

class PasteBackTest : public ::testing::Test {
 protected:
  PasteBackTest() {
    FRONTMOST.set(FrontmostApp{42, 4242});
    probe.log = &log;
  }

  CallLog log;
  testing::FakeClipboard clipboard{log};
  testing::FakeKeys keys{log};
  testing::FakeWindowSystem windows{log};
  testing::FakeProbe probe;
  PasteContext context{clipboard, keys, windows, probe, [this] { log.add("hide_panel"); }};
};

TEST_F(PasteBackTest, WritesHidesReactivatesWaitsForTheFocusReselectsAndPastes) {
  ASSERT_TRUE(paste_back("new text", context).ok());
  EXPECT_THAT(log.entries(), ElementsAre("write_text", "hide_panel", "activate 42",
                                         "wait_until_active 42", "reselect 4242", "wait_for_release",
                                         "send ctrl+v"));
  EXPECT_EQ(clipboard.text(), "new text");
}

TEST_F(PasteBackTest, TerminalEmulatorsGetControlShiftV) {
  windows.classes[42] = "kitty kitty";
  ASSERT_TRUE(paste_back("ls -l", context).ok());
  EXPECT_THAT(keys.sent, ElementsAre(KeyChord{true, 'v'}));
}

TEST_F(PasteBackTest, ClipboardFailureStopsBeforeAnythingElse) {
  clipboard.fail_writes_with = "the clipboard could not be claimed";
  const auto status = paste_back("text", context);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "the clipboard could not be claimed");
  EXPECT_THAT(log.entries(), ElementsAre("write_text"));
}

TEST_F(PasteBackTest, WindowWithoutProcessIdIsActivatedButNothingIsReselected) {
  FRONTMOST.set(FrontmostApp{42, std::nullopt});
  ASSERT_TRUE(paste_back("new text", context).ok());
  EXPECT_THAT(log.entries(), ElementsAre("write_text", "hide_panel", "activate 42",
                                         "wait_until_active 42", "wait_for_release", "send ctrl+v"));
}

TEST_F(PasteBackTest, ForgottenOrClosedWindowIsNotActivatedButTheKeystrokeStillGoesOut) {
  for (const auto& frontmost : {std::optional<FrontmostApp>(), std::optional(FrontmostApp{42, 4242})}) {
    log.clear();
    FRONTMOST.set(frontmost);
    windows.gone = {42};
    ASSERT_TRUE(paste_back("", context).ok());
    EXPECT_THAT(log.entries(),
                ElementsAre("write_text", "hide_panel", "wait_for_release", "send ctrl+v"));
    EXPECT_EQ(clipboard.text(), "");
  }
}

TEST_F(PasteBackTest, KeystrokeFailureIsReportedAndTheTextStaysOnTheClipboard) {
  for (const std::string message : {"event source", "key event"}) {
    keys.fail_with = message;
    const auto status = paste_back("kept", context);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), message);
    EXPECT_EQ(clipboard.text(), "kept");
  }
}

// Without window activation (Wayland): accessibility first, then a keyboard if one is
// offered, else the clipboard and a sentence for the user.
class PasteIntoFocusTest : public PasteBackTest {
 protected:
  FocusPasteContext focus{clipboard, keys, probe, [this] { log.add("hide_panel"); }};
};

TEST_F(PasteIntoFocusTest, EachRouteInItsOrder) {
  struct Case {
    const char* name;
    bool replaceable;
    bool refocused;
    bool keys_available;
    std::optional<std::string> note;  // the answer when it settles
    bool fails;
    std::vector<std::string> steps;
  };
  const std::string note(kPasteYourself);
  const Case cases[] = {
      {"editable text gets it through accessibility", true, true, false, std::nullopt, false,
       {"write_text", "can_replace 4242", "hide_panel", "replace_found 4242"}},
      {"editable text the user left is not touched", true, false, true, std::nullopt, true,
       {"write_text", "can_replace 4242", "hide_panel", "replace_found 4242"}},
      {"no editable text, a keyboard: Ctrl+V once the app is active", false, true, true, std::nullopt, false,
       {"write_text", "can_replace 4242", "hide_panel", "wait_until_active 4242", "wait_for_release",
        "send ctrl+v"}},
      {"no editable text, no keyboard: the panel stays and says so", false, true, false, note, false,
       {"write_text", "can_replace 4242"}},
  };
  for (const auto& c : cases) {
    log.clear();
    probe.replaceable = c.replaceable;
    probe.refocused = c.refocused;
    keys.trusted = c.keys_available;
    probe.replaced.clear();
    const auto answer = paste_into_focus("result", focus);
    EXPECT_EQ(!answer.ok(), c.fails) << c.name;
    if (answer.ok()) EXPECT_EQ(answer.value(), c.note) << c.name;
    EXPECT_EQ(log.entries(), c.steps) << c.name;
    EXPECT_EQ(clipboard.text(), "result") << c.name;
    EXPECT_EQ(probe.replaced.size(), c.replaceable && c.refocused ? 1u : 0u) << c.name;
  }
}

TEST_F(PasteIntoFocusTest, WithoutARememberedApplicationOnlyTheKeyboardOrTheClipboardRemain) {
  FRONTMOST.set(std::nullopt);
  probe.replaceable = true;
  keys.trusted = false;
  const auto answer = paste_into_focus("result", focus);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), std::string(kPasteYourself));
  EXPECT_THAT(log.entries(), ElementsAre("write_text"));
}

TEST_F(PasteIntoFocusTest, ClipboardFailureStopsBeforeAnything) {
  clipboard.fail_writes_with = "the clipboard is gone";
  const auto answer = paste_into_focus("result", focus);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "the clipboard is gone");
  EXPECT_THAT(log.entries(), ElementsAre("write_text"));
}

}  // namespace
}  // namespace quillet
