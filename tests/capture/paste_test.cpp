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

}  // namespace
}  // namespace quillet
