// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/panel.hpp"
#include "fake_desktop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillet {
namespace {

using platform::FrontmostApp;
using platform::PixelRect;
using platform::PixelSize;
using testing::CallLog;
using ::testing::ElementsAre;

TEST(PanelOrigin, CentredHorizontallyAndPlacedByThePositionFactor) {
  struct Case {
    PixelRect monitor;
    PixelSize outer;
    std::optional<std::string> position;
    std::pair<int, int> origin;
  };
  const Case cases[] = {
      {{0, 0, 2880, 1800}, {1280, 144}, "top", {800, 288}},
      {{0, 0, 2880, 1800}, {1280, 144}, "center", {800, 828}},
      {{0, 0, 2880, 1800}, {1280, 144}, std::nullopt, {800, 558}},
      {{0, 0, 2880, 1800}, {1280, 144}, "bottom", {800, 558}},
      {{0, 0, 2880, 1800}, {1280, 144}, "Top", {800, 558}},
      {{-1920, 0, 1920, 1080}, {640, 72}, "top", {-1280, 180}},
      {{1280, 200, 1281, 801}, {641, 73}, "center", {1280 + 320, 200 - 36 + 400}},
      // Truncation toward zero of odd negative differences and of the factor's product.
      {{0, 0, 100, 99}, {101, 73}, "top", {0, -36 + 19}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(panel_origin(c.monitor, c.outer, panel_position_factor(c.position)), c.origin)
        << c.position.value_or("(none)") << " on " << c.monitor.x << "," << c.monitor.width;
  }
}

TEST(CaptureWanted, OnlyClipboardAndOffSkipTheCapture) {
  EXPECT_TRUE(capture_wanted(std::nullopt));
  EXPECT_TRUE(capture_wanted("selection-then-clipboard"));
  EXPECT_TRUE(capture_wanted("selection"));
  EXPECT_FALSE(capture_wanted("clipboard"));
  EXPECT_FALSE(capture_wanted("off"));
}

class FakePanelSurface final : public platform::PanelSurface {
 public:
  explicit FakePanelSurface(CallLog& log) : log_(log) {}
  std::optional<PixelRect> monitor = PixelRect{0, 0, 1280, 800};
  std::optional<platform::WindowId> asked_near;
  bool shown = false;

  void set_compact_size() override { log_.add("set_compact_size"); }
  std::optional<PixelRect> monitor_near(std::optional<platform::WindowId> near) override {
    asked_near = near;
    return monitor;
  }
  std::optional<PixelSize> outer_size() override { return PixelSize{640, 72}; }
  void move_to(int x, int y) override { log_.add("move_to " + std::to_string(x) + "," + std::to_string(y)); }
  void bring_forward() override {
    log_.add("bring_forward");
    shown = true;
  }
  void take_focus() override { log_.add("take_focus"); }
  void hide() override {
    log_.add("hide");
    shown = false;
  }
  bool visible() override { return shown; }

 private:
  CallLog& log_;
};

class PanelTest : public ::testing::Test {
 protected:
  PanelTest() {
    events.log = &log;
    FRONTMOST.set(std::nullopt);
  }

  Panel make_panel() {
    return Panel(surface, windows, events, PanelSettings{[this] { return prefill_from; }, [] {
                   return std::optional<std::string>("top");
                 }},
                 [this](std::uint64_t gen) {
                   log.add("start_capture");
                   captures.push_back(gen);
                 });
  }

  CallLog log;
  FakePanelSurface surface{log};
  testing::FakeWindowSystem windows{log};
  testing::RecordingEvents events;
  std::optional<std::string> prefill_from;
  std::vector<std::uint64_t> captures;
};

TEST_F(PanelTest, ShowRemembersTheFrontmostAppFirstAndLeavesTheFocusToTheCapture) {
  windows.active = FrontmostApp{42, 4242};
  auto panel = make_panel();
  const auto gen_before = SHOW_GEN.load();
  panel.show();
  const auto gen = gen_before + 1;
  EXPECT_THAT(log.entries(), ElementsAre("active_window", "set_compact_size", "emit quillet://panel-open",
                                         "move_to 320,124", "bring_forward", "start_capture"));
  EXPECT_EQ(FRONTMOST.get(), (FrontmostApp{42, 4242}));
  EXPECT_EQ(surface.asked_near, 42u);
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0].label, "panel");
  EXPECT_EQ(events.events[0].payload.dump(),
            R"({"capturePending":true,"gen":)" + std::to_string(gen) + R"(,"selection":null})");
  EXPECT_THAT(captures, ElementsAre(gen));
}

TEST_F(PanelTest, EveryShowHasTheNextGenerationWhateverHidItBetween) {
  auto panel = make_panel();
  const auto first = SHOW_GEN.load() + 1;
  panel.show();
  panel.toggle();
  panel.show();
  panel.hide();
  panel.show();
  EXPECT_THAT(captures, ElementsAre(first, first + 1, first + 2));
}

TEST_F(PanelTest, PrefillFromClipboardOrOffTakesTheFocusAtOnceWithoutCapture) {
  for (const std::string prefill : {"clipboard", "off"}) {
    log.clear();
    events.events.clear();
    prefill_from = prefill;
    auto panel = make_panel();
    panel.show();
    EXPECT_TRUE(captures.empty());
    EXPECT_EQ(events.events.back().payload["capturePending"], false);
    EXPECT_EQ(log.entries().back(), "take_focus");
  }
}

TEST_F(PanelTest, ShowWithTextHandsThePageThatTextAndCapturesNothing) {
  windows.active = FrontmostApp{42, 4242};
  auto panel = make_panel();
  const auto gen = SHOW_GEN.load() + 1;
  panel.show_with_text("from an editor");
  EXPECT_TRUE(captures.empty());
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0].payload.dump(),
            R"({"capturePending":false,"gen":)" + std::to_string(gen) + R"(,"selection":"from an editor"})");
  EXPECT_EQ(log.entries().back(), "take_focus");
  EXPECT_EQ(SHOW_GEN.load(), gen);
}

TEST_F(PanelTest, WithoutAnActiveWindowOrAMonitorThePanelStillShows) {
  windows.active = std::nullopt;
  surface.monitor = std::nullopt;
  FRONTMOST.set(FrontmostApp{1, 2});
  auto panel = make_panel();
  panel.show();
  EXPECT_EQ(FRONTMOST.get(), std::nullopt);
  EXPECT_EQ(surface.asked_near, std::nullopt);
  EXPECT_THAT(log.entries(), ElementsAre("active_window", "set_compact_size", "emit quillet://panel-open",
                                         "bring_forward", "start_capture"));
}

TEST_F(PanelTest, ToggleHidesAVisiblePanelWithoutANewGenerationOrCapture) {
  auto panel = make_panel();
  panel.toggle();
  const auto gen = SHOW_GEN.load();
  panel.toggle();
  EXPECT_FALSE(panel.visible());
  EXPECT_EQ(SHOW_GEN.load(), gen);
  EXPECT_EQ(captures.size(), 1u);
  EXPECT_EQ(log.entries().back(), "hide");
}

TEST_F(PanelTest, FinishedCaptureReachesAVisiblePanelAndTheKeyboardGoesOnlyToTheCurrentOpeningOnce) {
  auto panel = make_panel();
  panel.show();
  const auto gen = SHOW_GEN.load();
  const Json ready{{"axTrusted", true}, {"gen", gen}, {"selection", "words"}};

  log.clear();
  panel.finish_capture(gen - 1, ready);
  EXPECT_THAT(log.entries(), ElementsAre("emit quillet://selection-ready"));

  log.clear();
  panel.release_keyboard(gen);
  panel.finish_capture(gen, ready);
  EXPECT_THAT(log.entries(), ElementsAre("take_focus", "emit quillet://selection-ready"));
  EXPECT_EQ(events.events.back().payload, ready);

  panel.hide();
  log.clear();
  panel.finish_capture(gen, ready);
  EXPECT_TRUE(log.entries().empty());
}

}  // namespace
}  // namespace quillet
