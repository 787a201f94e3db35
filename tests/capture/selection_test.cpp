// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/selection.hpp"
#include "core/panel.hpp"
#include "fake_desktop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace quillet {
namespace {

using platform::AxSelection;
using platform::FrontmostApp;
using platform::KeyChord;
using testing::CallLog;
using ::testing::ElementsAre;

constexpr std::int64_t kOwnPid = 1000;
constexpr platform::WindowId kFrontWindow = 42;
constexpr platform::WindowId kOtherApp = 77;

// Whether the user pressed a key or button in the watched window, as the test says.
class FakePressWatch final : public platform::PressWatch {
 public:
  std::atomic<bool> user_pressed{false};
  bool pressed() override { return user_pressed; }
};

class CaptureTest : public ::testing::Test {
 protected:
  CaptureTest() {
    FRONTMOST.set(FrontmostApp{kFrontWindow, 4242});
    clipboard.replace("the user's clipboard", kOtherApp);
    // The application in front copies its selection when it gets Ctrl+C.
    keys.on_send = [this](const KeyChord&) { clipboard.replace(selection_in_app, kFrontWindow); };
    probe->log = &log;
    context.keys_done = [this] { log.add("keys_done"); };
    context.watch_presses = [this](platform::WindowId window) -> std::shared_ptr<platform::PressWatch> {
      log.add("watch_presses " + std::to_string(window));
      return presses;
    };
  }

  CaptureResult capture() { return capture_with_diag(context); }

  CallLog log;
  std::shared_ptr<testing::FakeProbe> probe = std::make_shared<testing::FakeProbe>();
  testing::FakeClipboard clipboard{log};
  testing::FakeKeys keys{log};
  testing::FakeWindowSystem windows{log};
  CaptureContext context{probe, clipboard, keys, windows, kOwnPid, true};
  std::optional<std::string> selection_in_app = "selected words";
  std::shared_ptr<FakePressWatch> presses = std::make_shared<FakePressWatch>();
};

TEST(AxSelectionOf, BlankTextIsEmptyAndOtherTextIsKeptUntrimmed) {
  struct Case {
    std::string selected;
    AxSelection::Kind kind;
  };
  const Case cases[] = {
      {"hello", AxSelection::Kind::Text},
      {"  padded \n", AxSelection::Kind::Text},
      {"", AxSelection::Kind::Empty},
      {" \n\t\r ", AxSelection::Kind::Empty},
      {"\u00a0\u2003\u3000\u2028", AxSelection::Kind::Empty},
      {"\u00a0x", AxSelection::Kind::Text},
  };
  for (const auto& c : cases) {
    const auto selection = AxSelection::of(c.selected);
    EXPECT_EQ(selection.kind, c.kind) << c.selected;
    if (c.kind == AxSelection::Kind::Text) {
      EXPECT_EQ(selection.text, c.selected);
    }
  }
}

TEST(AxSelectionOfTextObject, AnEmptyFocusedTextObjectIsNotBelieved) {
  struct Case {
    int characters;
    std::optional<std::string> selected;
    AxSelection::Kind kind;
  };
  const Case cases[] = {
      {0, std::nullopt, AxSelection::Kind::Unavailable},  // a lazily built tree's first answer
      {0, "", AxSelection::Kind::Unavailable},
      {-1, std::nullopt, AxSelection::Kind::Unavailable},
      {12, std::nullopt, AxSelection::Kind::Empty},
      {12, " ", AxSelection::Kind::Empty},
      {12, "words", AxSelection::Kind::Text},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AxSelection::of_text_object(c.characters, c.selected).kind, c.kind) << c.characters;
  }
}

TEST(DiagJson, KeysInTheirFixedOrderOrNull) {
  EXPECT_EQ(diag_json(std::nullopt), "null");
  const CaptureDiag diag{true, AxResultKind::Timeout, true, FallbackResultKind::NoChange, 263};
  EXPECT_EQ(diag_json(diag),
            R"({"axTrusted":true,"axResult":"timeout","fallbackAttempted":true,"fallbackResult":"noChange",)"
            R"("durationMs":263})");
}

TEST(DiagJson, EveryResultKindHasItsName) {
  EXPECT_EQ(to_string(AxResultKind::Found), "found");
  EXPECT_EQ(to_string(AxResultKind::Empty), "empty");
  EXPECT_EQ(to_string(AxResultKind::Timeout), "timeout");
  EXPECT_EQ(to_string(AxResultKind::Error), "error");
  EXPECT_EQ(to_string(FallbackResultKind::NotNeeded), "notNeeded");
  EXPECT_EQ(to_string(FallbackResultKind::SkippedNotTrusted), "skippedNotTrusted");
  EXPECT_EQ(to_string(FallbackResultKind::SkippedSelfFrontmost), "skippedSelfFrontmost");
  EXPECT_EQ(to_string(FallbackResultKind::SkippedNoFrontmost), "skippedNoFrontmost");
  EXPECT_EQ(to_string(FallbackResultKind::SkippedNoKeyboard), "skippedNoKeyboard");
  EXPECT_EQ(to_string(FallbackResultKind::Success), "success");
  EXPECT_EQ(to_string(FallbackResultKind::NoChange), "noChange");
  EXPECT_EQ(to_string(FallbackResultKind::EmptyAfterChange), "emptyAfterChange");
  EXPECT_EQ(to_string(FallbackResultKind::EventError), "eventError");
  EXPECT_EQ(to_string(FallbackResultKind::Unconfirmed), "unconfirmed");
}

TEST(JudgeCopyReadWithKeyboard, OnlyTheHighlightedTextIsTakenForAFreshCopy) {
  struct Case {
    std::optional<std::string> copied;
    std::optional<std::string> highlighted;
    FallbackResultKind expected;
  };
  const Case cases[] = {
      {"selected words", "selected words", FallbackResultKind::Success},
      {" spaced ", " spaced ", FallbackResultKind::Success},
      // The application copied nothing: the clipboard still holds an older copy.
      {"an older copy", "selected words", FallbackResultKind::NoChange},
      {"selected word", "selected words", FallbackResultKind::NoChange},
      {std::nullopt, "selected words", FallbackResultKind::NoChange},
      {"", "selected words", FallbackResultKind::NoChange},
      // Nothing to tell a fresh copy from an older one.
      {"selected words", std::nullopt, FallbackResultKind::Unconfirmed},
      {"selected words", "", FallbackResultKind::Unconfirmed},
      {std::nullopt, std::nullopt, FallbackResultKind::NoChange},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_copy_read_with_keyboard(c.copied, c.highlighted), c.expected)
        << c.copied.value_or("(none)") << " / " << c.highlighted.value_or("(none)");
  }
}

TEST_F(CaptureTest, AccessibilityTextAfterTheShortcutKeyIsReleasedSettlesTheCaptureWithoutTouchingTheClipboard) {
  probe->answer = AxSelection::of(" from the accessibility interface ");
  const auto result = capture();
  EXPECT_EQ(result.text, " from the accessibility interface ");
  EXPECT_EQ(result.diag, (CaptureDiag{true, AxResultKind::Found, false, FallbackResultKind::NotNeeded,
                                      result.diag.duration_ms}));
  EXPECT_EQ(probe->last_pid.load(), 4242);
  EXPECT_THAT(log.entries(), ElementsAre("wait_for_shortcut_release", "probe", "keys_done"));
  EXPECT_EQ(LAST_CAPTURE_DIAG.get(), result.diag);
}

TEST_F(CaptureTest, BlankAccessibilitySelectionGivesNothingAndNoFallback) {
  probe->answer = AxSelection::of(" \n ");
  const auto result = capture();
  EXPECT_EQ(result.text, std::nullopt);
  EXPECT_EQ(result.diag.ax_result, AxResultKind::Empty);
  EXPECT_EQ(result.diag.fallback_result, FallbackResultKind::NotNeeded);
  EXPECT_FALSE(result.diag.fallback_attempted);
  EXPECT_THAT(log.entries(), ElementsAre("wait_for_shortcut_release", "probe", "keys_done"));
}

TEST_F(CaptureTest, FallbackCopiesAndPutsTheClipboardBack) {
  const auto result = capture();
  EXPECT_EQ(result.text, "selected words");
  EXPECT_EQ(result.diag, (CaptureDiag{true, AxResultKind::Error, true, FallbackResultKind::Success,
                                      result.diag.duration_ms}));
  // Presses are watched from after the keystroke on: the keystroke itself is not the user's.
  EXPECT_THAT(log.entries(), ElementsAre("wait_for_shortcut_release", "probe", "save", "wait_for_release",
                                         "send ctrl+c", "keys_done", "watch_presses 42", "read_text", "restore"));
  EXPECT_EQ(clipboard.text(), "the user's clipboard");
  EXPECT_EQ(LAST_CAPTURE_DIAG.get(), result.diag);
}

TEST_F(CaptureTest, TerminalEmulatorsGetControlShiftC) {
  windows.classes[42] = "gnome-terminal-server gnome-terminal";
  const auto result = capture();
  EXPECT_EQ(result.text, "selected words");
  EXPECT_THAT(keys.sent, ElementsAre(KeyChord{true, 'c'}));
}

TEST_F(CaptureTest, CopiedWhiteSpaceIsKeptAsItIs) {
  selection_in_app = "   ";
  const auto result = capture();
  EXPECT_EQ(result.text, "   ");
  EXPECT_EQ(result.diag.fallback_result, FallbackResultKind::Success);
}

TEST_F(CaptureTest, ApplicationThatDoesNotCopyLeavesTheClipboardAloneAfterTheCopyBound) {
  keys.on_send = nullptr;
  const auto start = std::chrono::steady_clock::now();
  const auto result = capture();
  EXPECT_GE(std::chrono::steady_clock::now() - start, kCopyBound);
  EXPECT_EQ(result.text, std::nullopt);
  EXPECT_EQ(result.diag.fallback_result, FallbackResultKind::NoChange);
  EXPECT_TRUE(result.diag.fallback_attempted);
  EXPECT_EQ(clipboard.text(), "the user's clipboard");
  EXPECT_THAT(log.entries(), ::testing::Not(::testing::Contains("restore")));
  ASSERT_TRUE(result.pending_copy.has_value());
}

// The application copies on its own time, as a busy browser does.
class SlowCopyTest : public CaptureTest {
 protected:
  void copy_after(std::chrono::milliseconds delay) {
    keys.on_send = [this, delay](const KeyChord&) {
      copier = std::thread([this, delay] {
        std::this_thread::sleep_for(delay);
        clipboard.replace(selection_in_app, kFrontWindow);
      });
    };
  }
  ~SlowCopyTest() override {
    if (copier.joinable()) copier.join();
  }
  std::thread copier;
};

TEST_F(SlowCopyTest, CopyAnsweringAfterAFewHundredMillisecondsIsStillTaken) {
  copy_after(std::chrono::milliseconds(400));
  const auto result = capture();
  EXPECT_EQ(result.text, "selected words");
  EXPECT_EQ(result.diag.fallback_result, FallbackResultKind::Success);
  EXPECT_EQ(clipboard.text(), "the user's clipboard");
}

TEST_F(SlowCopyTest, CopyAnsweringAfterTheBoundIsUndoneByTheGuard) {
  copy_after(kCopyBound + std::chrono::milliseconds(200));
  const auto result = capture();
  EXPECT_EQ(result.diag.fallback_result, FallbackResultKind::NoChange);
  ASSERT_TRUE(result.pending_copy.has_value());
  guard_against_late_copy(clipboard, *result.pending_copy);
  copier.join();
  EXPECT_EQ(clipboard.text(), "the user's clipboard");
}

TEST_F(SlowCopyTest, ApplicationClaimingTheClipboardAgainAfterTheRestoreIsUndoneByTheGuard) {
  const auto result = capture();
  EXPECT_EQ(result.text, "selected words");
  ASSERT_TRUE(result.pending_copy.has_value());
  copier = std::thread([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    clipboard.replace(selection_in_app, kFrontWindow);
  });
  guard_against_late_copy(clipboard, *result.pending_copy);
  copier.join();
  EXPECT_EQ(clipboard.text(), "the user's clipboard");
}

TEST_F(CaptureTest, ClaimAfterTheUserPressedInTheCopyingWindowStaysAsTheUsersOwnCopy) {
  // The copy not answered in time, and answered and put back.
  for (const bool answers : {false, true}) {
    if (!answers) keys.on_send = nullptr;
    const auto result = capture();
    ASSERT_TRUE(result.pending_copy.has_value());
    presses->user_pressed = true;
    std::thread user([this] { clipboard.replace("the user's own copy", kFrontWindow); });
    guard_against_late_copy(clipboard, *result.pending_copy);
    user.join();
    EXPECT_EQ(clipboard.text(), "the user's own copy") << (answers ? "answered" : "not answered");
    presses->user_pressed = false;
    clipboard.replace("the user's clipboard", kOtherApp);
    keys.on_send = [this](const KeyChord&) { clipboard.replace(selection_in_app, kFrontWindow); };
  }
}

TEST_F(CaptureTest, GuardLeavesWhatThisProgramPutOnTheClipboardAfterwards) {
  keys.on_send = nullptr;
  const auto result = capture();
  ASSERT_TRUE(result.pending_copy.has_value());
  ASSERT_TRUE(clipboard.write_text("the panel's result").ok());
  guard_against_late_copy(clipboard, *result.pending_copy);
  EXPECT_EQ(clipboard.text(), "the panel's result");
}

TEST_F(CaptureTest, GuardLeavesACopyTheUserMadeMeanwhileInAnotherApplication) {
  keys.on_send = nullptr;
  const auto result = capture();
  ASSERT_TRUE(result.pending_copy.has_value());
  std::thread user([this] { clipboard.replace("copied in another application", kOtherApp); });
  guard_against_late_copy(clipboard, *result.pending_copy);
  user.join();
  EXPECT_EQ(clipboard.text(), "copied in another application");
}

TEST_F(CaptureTest, GuardLeavesTheCopyOfANewerCaptureFromTheSameApplication) {
  keys.on_send = nullptr;
  const auto result = capture();
  ASSERT_TRUE(result.pending_copy.has_value());
  std::atomic<bool> newer_capture{false};
  std::thread newer([&] {
    newer_capture = true;
    clipboard.replace("copied for the newer capture", kFrontWindow);
  });
  guard_against_late_copy(clipboard, *result.pending_copy, [&] { return newer_capture.load(); });
  newer.join();
  EXPECT_EQ(clipboard.text(), "copied for the newer capture");
}

TEST_F(CaptureTest, CopyOfNothingIsEmptyAfterChangeAndRestored) {
  for (const auto& copied : {std::optional<std::string>(), std::optional<std::string>("")}) {
    selection_in_app = copied;
    const auto result = capture();
    EXPECT_EQ(result.text, std::nullopt);
    EXPECT_EQ(result.diag.fallback_result, FallbackResultKind::EmptyAfterChange);
    EXPECT_EQ(clipboard.text(), "the user's clipboard");
  }
}

TEST_F(CaptureTest, ClipboardClearedOnTheWayToTheCopyGivesTheCopy) {
  // A toolkit that owns the clipboard already may clear it before it offers the copy.
  std::thread copier;
  keys.on_send = [&](const KeyChord&) {
    clipboard.replace(std::nullopt, kFrontWindow);
    copier = std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      clipboard.replace(selection_in_app, kFrontWindow);
    });
  };
  const auto result = capture();
  copier.join();
  EXPECT_EQ(result.text, "selected words");
  EXPECT_EQ(result.diag.fallback_result, FallbackResultKind::Success);
  EXPECT_EQ(clipboard.text(), "the user's clipboard");
}

TEST_F(CaptureTest, RestoreIsConditionalOnTheCountSeenAfterReadingTheCopy) {
  const auto before = clipboard.change_count();
  capture();
  EXPECT_THAT(clipboard.restores_expected, ElementsAre(before + 1));
}

TEST_F(CaptureTest, ClipboardWhoseOwnerDidNotAnswerIsNotReplaced) {
  clipboard.owner_answers = false;
  const auto result = capture();
  EXPECT_EQ(result.text, "selected words");
  EXPECT_THAT(log.entries(), ::testing::Not(::testing::Contains("restore")));
}

TEST_F(CaptureTest, EmptyClipboardIsEmptiedAgain) {
  clipboard.replace(std::nullopt, kOtherApp);
  const auto result = capture();
  EXPECT_EQ(result.text, "selected words");
  EXPECT_EQ(clipboard.text(), std::nullopt);
}

TEST_F(CaptureTest, KeystrokeThatCannotBeMadeIsAnEventErrorWithoutRestore) {
  keys.fail_with = "key event";
  const auto result = capture();
  EXPECT_EQ(result.text, std::nullopt);
  EXPECT_EQ(result.diag.fallback_result, FallbackResultKind::EventError);
  EXPECT_TRUE(result.diag.fallback_attempted);
  EXPECT_THAT(log.entries(), ElementsAre("wait_for_shortcut_release", "probe", "save", "wait_for_release", "send ctrl+c", "keys_done"));
}

TEST_F(CaptureTest, FallbackGateSkipsInItsOrder) {
  struct Case {
    bool trusted;
    bool keys_available;
    std::optional<FrontmostApp> frontmost;
    FallbackResultKind expected;
    bool windows_unnamed = false;
    bool own_window_focused = false;
  };
  const Case cases[] = {
      {false, true, std::nullopt, FallbackResultKind::SkippedNotTrusted},
      {false, true, std::nullopt, FallbackResultKind::SkippedNotTrusted, true},
      // Wayland: nothing is typed into this program's own window, named or not.
      {true, true, std::nullopt, FallbackResultKind::SkippedSelfFrontmost, true, true},
      {true, true, FrontmostApp{0, 4242}, FallbackResultKind::SkippedSelfFrontmost, true, true},
      {true, false, std::nullopt, FallbackResultKind::SkippedNoKeyboard, true},
      {false, true, FrontmostApp{7, kOwnPid}, FallbackResultKind::SkippedNotTrusted},
      {true, true, std::nullopt, FallbackResultKind::SkippedNoFrontmost},
      {true, true, FrontmostApp{7, kOwnPid}, FallbackResultKind::SkippedSelfFrontmost},
      // A Wayland session that lets nobody send keys: the selection can be read, not copied.
      {true, false, FrontmostApp{0, 4242}, FallbackResultKind::SkippedNoKeyboard},
  };
  for (const auto& c : cases) {
    context.ax_trusted = c.trusted;
    context.windows_unnamed = c.windows_unnamed;
    context.own_window_focused = c.own_window_focused;
    keys.trusted = c.keys_available;
    FRONTMOST.set(c.frontmost);
    const auto result = capture();
    EXPECT_EQ(result.text, std::nullopt);
    EXPECT_EQ(result.diag.ax_trusted, c.trusted);
    EXPECT_EQ(result.diag.ax_result, AxResultKind::Error);
    EXPECT_EQ(result.diag.fallback_result, c.expected);
    EXPECT_FALSE(result.diag.fallback_attempted);
  }
  EXPECT_THAT(log.entries(), ::testing::Each(::testing::AnyOf("wait_for_shortcut_release", "probe", "keys_done")));
  EXPECT_EQ(clipboard.text(), "the user's clipboard");
}

// Wayland with a clipboard seen without the keyboard (the data-control protocol): the
// application in front may be missing from the accessibility bus.
class UnnamedWindowsTest : public CaptureTest {
 protected:
  UnnamedWindowsTest() {
    FRONTMOST.set(std::nullopt);
    context.windows_unnamed = true;
  }
};

TEST_F(UnnamedWindowsTest, UnnamedApplicationGetsControlInsertAndThePanelTheKeyboardOnceTheCopyArrived) {
  const auto result = capture();
  EXPECT_EQ(result.text, "selected words");
  EXPECT_EQ(result.diag, (CaptureDiag{true, AxResultKind::Error, true, FallbackResultKind::Success,
                                      result.diag.duration_ms}));
  EXPECT_THAT(keys.sent, ElementsAre(KeyChord{false, platform::kInsertKey}));
  EXPECT_THAT(log.entries(), ElementsAre("wait_for_shortcut_release", "save", "wait_for_release", "send ctrl+I",
                                         "watch_presses 0", "keys_done", "read_text", "restore"));
  EXPECT_EQ(clipboard.text(), "the user's clipboard");
}

TEST_F(UnnamedWindowsTest, NamedApplicationWhoseClassIsUnknownGetsControlInsertToo) {
  FRONTMOST.set(FrontmostApp{0, 4242});
  const auto result = capture();
  EXPECT_EQ(result.text, "selected words");
  EXPECT_THAT(keys.sent, ElementsAre(KeyChord{false, platform::kInsertKey}));
}

TEST_F(UnnamedWindowsTest, ApplicationThatCopiesNothingLeavesTheOlderClipboardUnshown) {
  keys.on_send = nullptr;
  const auto result = capture();
  EXPECT_EQ(result.text, std::nullopt);
  EXPECT_EQ(result.diag.fallback_result, FallbackResultKind::NoChange);
  EXPECT_EQ(clipboard.text(), "the user's clipboard");
  EXPECT_THAT(log.entries(), ElementsAre("wait_for_shortcut_release", "save", "wait_for_release", "send ctrl+I",
                                         "watch_presses 0", "keys_done"));
}

// GNOME on Wayland: only the application with the keyboard hears of the clipboard, so the copy
// is read once the panel has it, and the application's highlighted text tells a fresh copy
// from an older one.
class CopyReadWithKeyboardTest : public UnnamedWindowsTest {
 protected:
  CopyReadWithKeyboardTest() {
    // Taking the keyboard brings the panel the clipboard's offer.
    context.keys_done = [this] {
      log.add("keys_done");
      clipboard.replace(clipboard.text(), kOtherApp);
    };
    context.highlighted_text_with_keyboard = [this] {
      log.add("highlighted");
      return highlighted;
    };
  }
  std::optional<std::string> highlighted = "selected words";
};

TEST_F(CopyReadWithKeyboardTest, CopyOfTheHighlightedTextIsTakenAfterTheKeystroke) {
  const auto result = capture();
  EXPECT_EQ(result.text, "selected words");
  EXPECT_EQ(result.diag.fallback_result, FallbackResultKind::Success);
  EXPECT_TRUE(result.diag.fallback_attempted);
  EXPECT_FALSE(result.pending_copy);
  EXPECT_THAT(log.entries(), ElementsAre("wait_for_shortcut_release", "wait_for_release", "send ctrl+I",
                                         "keys_done", "read_text", "highlighted"));
}

TEST_F(CopyReadWithKeyboardTest, OlderClipboardTextIsNotShownWhenTheApplicationCopiedNothing) {
  struct Case {
    bool copies;
    std::optional<std::string> highlighted;
    FallbackResultKind expected;
  };
  const Case cases[] = {
      {false, "selected words", FallbackResultKind::NoChange},
      {false, std::nullopt, FallbackResultKind::Unconfirmed},
      {true, std::nullopt, FallbackResultKind::Unconfirmed},
  };
  for (const auto& c : cases) {
    clipboard.replace("the user's clipboard", kOtherApp);
    if (!c.copies) keys.on_send = nullptr;
    highlighted = c.highlighted;
    const auto result = capture();
    EXPECT_EQ(result.text, std::nullopt);
    EXPECT_EQ(result.diag.fallback_result, c.expected) << c.copies;
  }
}

TEST_F(CopyReadWithKeyboardTest, KeystrokeThatCannotBeMadeStillHandsThePanelTheKeyboard) {
  keys.fail_with = "key event";
  const auto result = capture();
  EXPECT_EQ(result.diag.fallback_result, FallbackResultKind::EventError);
  EXPECT_THAT(log.entries(), ElementsAre("wait_for_shortcut_release", "wait_for_release", "send ctrl+I",
                                         "keys_done"));
}

TEST_F(CaptureTest, OwnWindowIsAskedDirectlyWithoutProbeOrKeystroke) {
  struct Case {
    std::optional<AxSelection> page;
    std::optional<std::string> text;
    AxResultKind ax_result;
    FallbackResultKind fallback;
  };
  const Case cases[] = {
      {AxSelection::of("teh quick fox"), "teh quick fox", AxResultKind::Found, FallbackResultKind::NotNeeded},
      {AxSelection::of(""), std::nullopt, AxResultKind::Empty, FallbackResultKind::NotNeeded},
      {AxSelection::unavailable(), std::nullopt, AxResultKind::Error, FallbackResultKind::SkippedSelfFrontmost},
      {std::nullopt, std::nullopt, AxResultKind::Timeout, FallbackResultKind::SkippedSelfFrontmost},
  };
  FRONTMOST.set(FrontmostApp{7, kOwnPid});
  for (const auto& c : cases) {
    std::vector<platform::WindowId> asked;
    context.own_window_selection = [&](platform::WindowId window) {
      asked.push_back(window);
      return c.page;
    };
    const auto result = capture();
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.diag.ax_result, c.ax_result);
    EXPECT_EQ(result.diag.fallback_result, c.fallback);
    EXPECT_THAT(asked, ElementsAre(7));
  }
  EXPECT_EQ(probe->calls.load(), 0);
  EXPECT_THAT(log.entries(), ::testing::Each(::testing::AnyOf("wait_for_shortcut_release", "keys_done")));
  EXPECT_EQ(clipboard.text(), "the user's clipboard");
}

TEST_F(CaptureTest, WindowWithoutProcessIdSkipsTheProbeButNotTheFallback) {
  FRONTMOST.set(FrontmostApp{42, std::nullopt});
  probe->answer = AxSelection::of("never asked");
  const auto result = capture();
  EXPECT_EQ(probe->calls.load(), 0);
  EXPECT_EQ(result.diag.ax_result, AxResultKind::Error);
  EXPECT_EQ(result.text, "selected words");
}

TEST_F(CaptureTest, SlowProbeTimesOutAndItsLateAnswerIsDropped) {
  probe->block = true;
  probe->answer = AxSelection::of("too late");
  const auto result = capture();
  EXPECT_EQ(result.diag.ax_result, AxResultKind::Timeout);
  EXPECT_EQ(result.text, "selected words");
  probe->release();
  while (INFLIGHT_TIMED_PROBES.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(CaptureTest, WhereNoCopyCanFollowASlowProbeIsWaitedForLonger) {
  keys.trusted = false;
  FRONTMOST.set(FrontmostApp{0, 4242});
  probe->block = true;
  probe->answer = AxSelection::of("slow words");
  std::thread late([this] {
    std::this_thread::sleep_for(kProbeBound + std::chrono::milliseconds(150));
    probe->release();
  });
  const auto result = capture();
  late.join();
  EXPECT_EQ(result.diag.ax_result, AxResultKind::Found);
  EXPECT_EQ(result.text, "slow words");
}

TEST_F(CaptureTest, NoProbeStartsWhileThirtyTwoAreStuck) {
  auto stuck = std::make_shared<testing::FakeProbe>();
  stuck->block = true;
  for (unsigned i = 0; i < kMaxInflightProbes; ++i) {
    EXPECT_EQ(run_with_timeout([stuck] { return stuck->focused_selection(1); }, std::chrono::milliseconds(1)),
              std::nullopt);
  }
  probe->answer = AxSelection::of("would be found");
  const auto start = std::chrono::steady_clock::now();
  const auto result = capture();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kProbeBound + kCopyBound);
  EXPECT_EQ(probe->calls.load(), 0);
  EXPECT_EQ(result.diag.ax_result, AxResultKind::Timeout);
  EXPECT_EQ(result.text, "selected words");
  stuck->release();
  while (INFLIGHT_TIMED_PROBES.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(stuck->calls.load(), static_cast<int>(kMaxInflightProbes));
}

TEST(CaptureWithoutDesktop, RecordsThatNothingCouldBeRead) {
  const auto result = capture_without_desktop();
  EXPECT_EQ(result.text, std::nullopt);
  EXPECT_EQ(diag_json(LAST_CAPTURE_DIAG.get()),
            R"({"axTrusted":false,"axResult":"error","fallbackAttempted":false,)"
            R"("fallbackResult":"skippedNotTrusted","durationMs":0})");
}

TEST(SelectionReadyPayload, CarriesTrustGenerationAndTextOrNull) {
  CaptureResult found{"words", {}, std::nullopt};
  found.diag.ax_trusted = true;
  EXPECT_EQ(selection_ready_payload(found, 7).dump(), R"({"axTrusted":true,"gen":7,"selection":"words"})");
  EXPECT_EQ(selection_ready_payload(CaptureResult{}, 8).dump(), R"({"axTrusted":false,"gen":8,"selection":null})");
}

TEST(IsTerminalClass, KnownTerminalsAndNamesWithTerminal) {
  struct Case {
    std::string_view window_class;
    bool terminal;
  };
  const Case cases[] = {
      {"gnome-terminal-server gnome-terminal", true},
      {"xfce4-terminal xfce4-terminal", true},
      {"konsole konsole", true},
      {"kitty kitty", true},
      {"alacritty alacritty", true},
      {"org.wezfurlong.wezterm org.wezfurlong.wezterm", true},
      {"gedit org.gnome.gedit", false},
      {"firefox-esr navigator", false},
      {"termux-like-editor x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_terminal_class(c.window_class), c.terminal) << c.window_class;
}

}  // namespace
}  // namespace quillet
