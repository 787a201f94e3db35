#include "core/startup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet {
namespace {

class ScriptedHost final : public SetupHost {
 public:
  Status create_tray() override { return step("tray", tray_fails); }
  Status init_panel() override { return step("panel", panel_fails); }
  bool register_startup_hotkey() override {
    steps.emplace_back("hotkey");
    return hotkey_works;
  }
  void open_aux_window(std::string_view label) override { steps.emplace_back("open " + std::string(label)); }

  bool tray_fails = false;
  bool panel_fails = false;
  bool hotkey_works = true;
  std::vector<std::string> steps;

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
  host.hotkey_works = false;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(run_setup(host, std::nullopt).ok());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, std::string(kNoHotkeyLine) + "\n");
  EXPECT_EQ(host.steps.back(), "open wizard");
}

}  // namespace
}  // namespace quillet
