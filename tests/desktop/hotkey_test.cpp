// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/hotkey.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(ParseAccelerator, ModifiersAndPhysicalKeyGiveTheEvdevKeycode) {
  struct Case {
    std::string_view text;
    unsigned modifiers;
    std::string_view key;
    unsigned x11_keycode;
  };
  using A = Accelerator;
  const Case cases[] = {
      {"Control+Shift+Space", A::kControl | A::kShift, "Space", 65},
      {"Super+Alt+KeyK", A::kSuper | A::kAlt, "KeyK", 45},
      {"Alt+Control+Digit1", A::kAlt | A::kControl, "Digit1", 10},
      {"Control+Backquote", A::kControl, "Backquote", 49},
      {"Control+ArrowUp", A::kControl, "ArrowUp", 111},
      {"Shift+Super+NumpadAdd", A::kShift | A::kSuper, "NumpadAdd", 86},
      {"Control+Alt+Shift+Super+F12", A::kControl | A::kAlt | A::kShift | A::kSuper, "F12", 96},
      {"F5", 0, "F5", 71},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed.value().modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed.value().key, c.key) << c.text;
    EXPECT_EQ(parsed.value().x11_keycode(), c.x11_keycode) << c.text;
  }
}

TEST(ParseAccelerator, RefusalNamesTheAcceleratorAndWhy) {
  struct Case {
    std::string_view text;
    std::string_view why;
  };
  const Case cases[] = {
      {"", "names no key"},
      {"Control+", "names no key"},
      {"Control+Shift", "no key besides the modifiers"},
      {"Ctrl+KeyA", R"("Ctrl" is not a modifier)"},
      {"control+KeyA", R"("control" is not a modifier)"},
      {"Control+Control+KeyA", "Control appears twice"},
      {"Control+a", R"("a" is not a key name)"},
      {"Control+KeyA+KeyB", R"("KeyA" is not a modifier)"},
      {"Control+ShiftLeft", R"("ShiftLeft" is not a key name)"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_accelerator(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_THAT(parsed.error(), HasSubstr(debug_quoted(c.text))) << c.text;
    EXPECT_THAT(parsed.error(), HasSubstr(std::string(c.why))) << c.text;
  }
}

TEST(DebugQuoted, EscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(debug_quoted("Control+Shift+Space"), R"("Control+Shift+Space")");
  EXPECT_EQ(debug_quoted(""), R"("")");
  EXPECT_EQ(debug_quoted("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(debug_quoted("tab\there\nnew\x1b"), R"("tab\there\nnew\u{1b}")");
  EXPECT_EQ(debug_quoted("caf\u00e9"), "\"caf\u00e9\"");
}

TEST(HotkeyCandidates, ConfiguredFirstUnlessItIsTheDefault) {
  EXPECT_THAT(hotkey_candidates(std::nullopt), ElementsAre("Control+Shift+Space"));
  EXPECT_THAT(hotkey_candidates("Control+Shift+Space"), ElementsAre("Control+Shift+Space"));
  EXPECT_THAT(hotkey_candidates("Alt+KeyQ"), ElementsAre("Alt+KeyQ", "Control+Shift+Space"));
  EXPECT_THAT(hotkey_candidates(""), ElementsAre("", "Control+Shift+Space"));
}

// Shortcuts of a desktop where other applications hold some combinations.
class FakeShortcuts final : public platform::GlobalShortcuts {
 public:
  std::set<std::string> taken;
  std::optional<std::string> unregister_fails_with;
  std::optional<std::string> registered;
  std::function<void()> handler;
  std::vector<std::string> calls;

  Status unregister_all() override {
    calls.push_back("unregister_all");
    if (unregister_fails_with) return Status::failure(*unregister_fails_with);
    registered.reset();
    return Done{};
  }
  Status register_shortcut(const std::string& accelerator, std::function<void()> on_press) override {
    calls.push_back("register " + accelerator);
    if (taken.count(accelerator)) return Status::failure(accelerator + " is taken");
    registered = accelerator;
    handler = std::move(on_press);
    return Done{};
  }
  // A desktop that keeps the key the user gave the shortcut in its own settings.
  std::optional<std::string> desktop_key;
  std::function<void()> desktop_changed;
  std::optional<std::string> bound_accelerator() override { return desktop_key; }
  void on_desktop_change(std::function<void()> changed) override { desktop_changed = std::move(changed); }
};

class GlobalHotkeyTest : public ::testing::Test {
 protected:
  GlobalHotkeyTest() { CURRENT.set(""); }

  FakeShortcuts shortcuts;
  int presses = 0;
  std::ostringstream diagnostics;
  GlobalHotkey hotkey{shortcuts, [this] { ++presses; }, diagnostics};
};

TEST_F(GlobalHotkeyTest, RegistrationReplacesThePreviousOneAndRunsTheHandler) {
  ASSERT_TRUE(hotkey.register_accelerator("Alt+KeyQ").ok());
  ASSERT_TRUE(hotkey.register_accelerator("Alt+KeyW").ok());
  EXPECT_THAT(shortcuts.calls, ElementsAre("unregister_all", "register Alt+KeyQ", "unregister_all", "register Alt+KeyW"));
  EXPECT_EQ(CURRENT.get(), "Alt+KeyW");
  shortcuts.handler();
  EXPECT_EQ(presses, 1);
}

TEST_F(GlobalHotkeyTest, FailedUnregisterStopsBeforeRegistering) {
  shortcuts.unregister_fails_with = "the X server went away";
  const auto status = hotkey.register_accelerator("Alt+KeyQ");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "the X server went away");
  EXPECT_THAT(shortcuts.calls, ElementsAre("unregister_all"));
  EXPECT_EQ(CURRENT.get(), "");
}

TEST_F(GlobalHotkeyTest, ResolveLogsEachFailedCandidateAndTakesTheNextOne) {
  shortcuts.taken = {"Alt+KeyQ"};
  EXPECT_EQ(hotkey.resolve_hotkey(hotkey_candidates("Alt+KeyQ")).registered, "Control+Shift+Space");
  EXPECT_EQ(diagnostics.str(), "quillet: hotkey registration failed for \"Alt+KeyQ\": Alt+KeyQ is taken\n");
  EXPECT_EQ(CURRENT.get(), "Control+Shift+Space");
}

TEST_F(GlobalHotkeyTest, ResolveWithEveryCandidateTakenRegistersNothing) {
  shortcuts.taken = {"Alt+KeyQ", "Control+Shift+Space"};
  EXPECT_EQ(hotkey.resolve_hotkey(hotkey_candidates("Alt+KeyQ")).registered, std::nullopt);
  EXPECT_EQ(diagnostics.str(),
            "quillet: hotkey registration failed for \"Alt+KeyQ\": Alt+KeyQ is taken\n"
            "quillet: hotkey registration failed for \"Control+Shift+Space\": Control+Shift+Space is taken\n");
  EXPECT_EQ(shortcuts.registered, std::nullopt);
  EXPECT_EQ(CURRENT.get(), "");
}

TEST_F(GlobalHotkeyTest, RefusedChangeRestoresThePreviousHotkey) {
  ASSERT_TRUE(hotkey.set_hotkey("Alt+KeyQ").ok());
  shortcuts.taken = {"Control+KeyT"};
  const auto status = hotkey.set_hotkey("Control+KeyT");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Control+KeyT is taken");
  EXPECT_EQ(shortcuts.registered, "Alt+KeyQ");
  EXPECT_EQ(CURRENT.get(), "Alt+KeyQ");
  shortcuts.handler();
  EXPECT_EQ(presses, 1);
}

TEST_F(GlobalHotkeyTest, RefusedChangeWithNothingBeforeLeavesNoHotkey) {
  shortcuts.taken = {"Control+KeyT"};
  ASSERT_FALSE(hotkey.set_hotkey("Control+KeyT").ok());
  EXPECT_EQ(shortcuts.registered, std::nullopt);
  EXPECT_THAT(shortcuts.calls, ElementsAre("unregister_all", "register Control+KeyT"));
}

TEST_F(GlobalHotkeyTest, SettingTheSameHotkeyAgainRegistersItAnew) {
  ASSERT_TRUE(hotkey.set_hotkey("Alt+KeyQ").ok());
  ASSERT_TRUE(hotkey.set_hotkey("Alt+KeyQ").ok());
  EXPECT_THAT(shortcuts.calls, ElementsAre("unregister_all", "register Alt+KeyQ", "unregister_all", "register Alt+KeyQ"));
  EXPECT_EQ(CURRENT.get(), "Alt+KeyQ");
}

TEST_F(GlobalHotkeyTest, PauseReleasesTheGrabAndResumeTakesItBack) {
  ASSERT_TRUE(hotkey.set_hotkey("Alt+KeyQ").ok());
  shortcuts.calls.clear();
  ASSERT_TRUE(hotkey.pause().ok());
  EXPECT_EQ(shortcuts.registered, std::nullopt);
  EXPECT_EQ(CURRENT.get(), "Alt+KeyQ");
  ASSERT_TRUE(hotkey.pause().ok());
  ASSERT_TRUE(hotkey.resume().ok());
  ASSERT_TRUE(hotkey.resume().ok());
  EXPECT_THAT(shortcuts.calls, ElementsAre("unregister_all", "register Alt+KeyQ"));
  shortcuts.handler();
  EXPECT_EQ(presses, 1);
}

TEST_F(GlobalHotkeyTest, RecordingTheCurrentHotkeyWhilePausedRegistersItOnceAndEndsThePause) {
  ASSERT_TRUE(hotkey.set_hotkey("Control+Shift+Space").ok());
  ASSERT_TRUE(hotkey.pause().ok());
  ASSERT_TRUE(hotkey.set_hotkey("Control+Shift+Space").ok());
  EXPECT_FALSE(hotkey.paused());
  shortcuts.calls.clear();
  ASSERT_TRUE(hotkey.resume().ok());
  EXPECT_TRUE(shortcuts.calls.empty());
  EXPECT_EQ(shortcuts.registered, "Control+Shift+Space");
}

TEST_F(GlobalHotkeyTest, RefusedChangeWhilePausedTakesThePreviousHotkeyBack) {
  ASSERT_TRUE(hotkey.set_hotkey("Alt+KeyQ").ok());
  ASSERT_TRUE(hotkey.pause().ok());
  shortcuts.taken = {"Control+KeyT"};
  ASSERT_FALSE(hotkey.set_hotkey("Control+KeyT").ok());
  EXPECT_EQ(shortcuts.registered, "Alt+KeyQ");
  EXPECT_FALSE(hotkey.paused());
}

TEST_F(GlobalHotkeyTest, ResumeReportsACombinationTakenMeanwhile) {
  ASSERT_TRUE(hotkey.set_hotkey("Alt+KeyQ").ok());
  ASSERT_TRUE(hotkey.pause().ok());
  shortcuts.taken = {"Alt+KeyQ"};
  const auto status = hotkey.resume();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Alt+KeyQ is taken");
  EXPECT_EQ(diagnostics.str(), "quillet: hotkey registration failed for \"Alt+KeyQ\": Alt+KeyQ is taken\n");
  EXPECT_FALSE(hotkey.paused());
}

TEST_F(GlobalHotkeyTest, TheDesktopsOwnKeyIsCurrentAtStartAfterAMoveAndWhenAChangeIsRefused) {
  std::vector<std::string> moves;
  hotkey.on_desktop_move([&moves](const std::string& accelerator) { moves.push_back(accelerator); });
  shortcuts.desktop_key = "Super+KeyK";
  EXPECT_EQ(hotkey.resolve_hotkey(hotkey_candidates(std::nullopt)).registered, "Super+KeyK");
  EXPECT_EQ(CURRENT.get(), "Super+KeyK");

  shortcuts.desktop_key = "Alt+KeyW";
  shortcuts.desktop_changed();
  shortcuts.desktop_changed();  // the same key again moves nothing
  EXPECT_THAT(moves, ElementsAre("Alt+KeyW"));
  EXPECT_EQ(CURRENT.get(), "Alt+KeyW");
  EXPECT_EQ(diagnostics.str(), "quillet: the desktop's settings moved the hotkey to Alt+KeyW\n");

  // A refused change puts back the key the user chose in the desktop, not the configured one.
  shortcuts.taken = {"Control+KeyT"};
  shortcuts.calls.clear();
  ASSERT_FALSE(hotkey.set_hotkey("Control+KeyT").ok());
  EXPECT_THAT(shortcuts.calls, ElementsAre("unregister_all", "register Control+KeyT", "unregister_all", "register Alt+KeyW"));
  EXPECT_EQ(CURRENT.get(), "Alt+KeyW");
}

}  // namespace
}  // namespace quillet
