// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/startup.hpp"

#include "temp_config_home.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace quillet {
namespace {

class ScriptedHost final : public SetupHost {
 public:
  Status create_tray() override { return step("tray", tray_fails); }
  Status init_panel() override { return step("panel", panel_fails); }
  HotkeyResolution register_startup_hotkey() override {
    steps.emplace_back("hotkey");
    return hotkey;
  }
  void open_aux_window(std::string_view label) override { steps.emplace_back("open " + std::string(label)); }
  void notify(const Notice& notice) override { notices.push_back(notice); }

  bool tray_fails = false;
  bool panel_fails = false;
  HotkeyResolution hotkey{"Control+Shift+Space", {}};
  std::vector<std::string> steps;
  std::vector<Notice> notices;

 private:
  Status step(const char* name, bool fails) {
    steps.emplace_back(name);
    return fails ? Status::failure(std::string(name) + " broke") : Status(Done{});
  }
};

TEST(Setup, RunsTheStepsInOrderAndOpensTheWizardUnlessCompleted) {
  const std::pair<std::optional<bool>, bool> cases[] = {
      {std::nullopt, true}, {false, true}, {true, false}};
  for (const auto& [completed, wizard_opens] : cases) {
    ScriptedHost host;
    ASSERT_TRUE(run_setup(host, completed).ok());
    std::vector<std::string> expected = {"tray", "panel", "hotkey"};
    if (wizard_opens) expected.emplace_back("open wizard");
    EXPECT_EQ(host.steps, expected);
  }
}

TEST(Setup, AConfigurationFolderOthersMayChangeIsToldAtOnce) {
  testing::TempConfigHome home;
  std::filesystem::create_directories(home.folder());
  std::filesystem::permissions(home.folder(), std::filesystem::perms::all);
  ScriptedHost host;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run_setup(host, true).ok());
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string sentence = "he folder " + home.folder().string() +
                               " can be changed by other users, so Quillet keeps no settings or history there; "
                               "make it private with chmod 700";
  EXPECT_EQ(err, "quillet: t" + sentence + "\n");
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.notices[0].summary, "Quillet cannot save your settings");
  EXPECT_EQ(host.notices[0].body, "T" + sentence + ".");
}

TEST(Setup, TrayOrPanelFailureAbortsWithItsMessage) {
  ScriptedHost tray;
  tray.tray_fails = true;
  EXPECT_EQ(run_setup(tray, true).error(), "tray broke");
  EXPECT_EQ(tray.steps, std::vector<std::string>{"tray"});

  ScriptedHost panel;
  panel.panel_fails = true;
  EXPECT_EQ(run_setup(panel, true).error(), "panel broke");
}

TEST(Setup, NoHotkeyIsNotFatalAndSaysSoOnce) {
  ScriptedHost host;
  host.hotkey = {std::nullopt, {{"Control+Shift+Space", "Control+Shift+Space is already taken by another application"}}};
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(run_setup(host, std::nullopt).ok());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, std::string(kNoHotkeyLine) + "\n");
  EXPECT_EQ(host.steps.back(), "open wizard");
}

TEST(Setup, TellsTheUserWhenTheHotkeyIsNotTheOneConfigured) {
  const HotkeyFailure taken{"Alt+KeyQ", "Alt+KeyQ is already taken by another application"};
  const HotkeyFailure default_taken{"Control+Shift+Space", "Control+Shift+Space is already taken by another application"};
  struct Case {
    HotkeyResolution hotkey;
    std::optional<std::string> summary;
    std::vector<std::string> body_mentions;
  };
  const Case cases[] = {
      {{"Control+Shift+Space", {}}, std::nullopt, {}},
      {{"Control+Shift+Space", {taken}}, "Quillet is using Control+Shift+Space",
       {taken.message, "Control+Shift+Space opens the panel", "quillet --settings"}},
      {{std::nullopt, {taken, default_taken}}, "Quillet has no hotkey",
       {taken.message, default_taken.message, "quillet --settings"}},
      // A portal that could open no shortcut session: the desktop's own shortcut is the way in.
      {{std::nullopt, {{"Control+Shift+Space", "no shortcut session was opened"}}, true},
       "Add a keyboard shortcut for Quillet",
       {"no shortcut session was opened", "runs \u201cquillet\u201d"}},
  };
  for (const auto& c : cases) {
    ScriptedHost host;
    host.hotkey = c.hotkey;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(run_setup(host, true).ok());
    ::testing::internal::GetCapturedStderr();
    if (!c.summary) {
      EXPECT_TRUE(host.notices.empty());
      continue;
    }
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].summary, *c.summary);
    for (const auto& mention : c.body_mentions) EXPECT_NE(host.notices[0].body.find(mention), std::string::npos) << mention;
  }
}

}  // namespace
}  // namespace quillet
