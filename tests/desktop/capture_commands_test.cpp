// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/selection.hpp"
#include "command_doubles.hpp"
#include "core/commands.hpp"

#include <gtest/gtest.h>

#include <future>

namespace quillet {
namespace {

// A desktop session as the commands see it, with scripted answers.
class ScriptedDesktop final : public Desktop {
 public:
  void panel_hide() override {}
  void open_aux_window(std::string_view) override {}
  Status set_hotkey(const std::string&) override { return Done{}; }
  bool ax_trusted(bool prompt) override {
    prompts.push_back(prompt);
    return trusted;
  }
  std::optional<std::string> capture_selection() override { return captured; }
  PasteAnswer paste_back(const std::string& text) override {
    pasted.push_back(text);
    if (paste_error) return PasteAnswer::failure(*paste_error);
    return paste_note;
  }

  bool trusted = true;
  std::vector<bool> prompts;
  std::optional<std::string> captured;
  std::vector<std::string> pasted;
  std::optional<std::string> paste_error;
  std::optional<std::string> paste_note;
};

// What a process without a desktop session has: the interface's own answers.
class NoDesktopSession final : public Desktop {
 public:
  void panel_hide() override {}
  void open_aux_window(std::string_view) override {}
  Status set_hotkey(const std::string&) override { return Done{}; }
};

class CaptureCommandsTest : public ::testing::Test {
 protected:
  Outcome call(Desktop& desktop, const std::string& name, const Json& args = Json::object()) {
    CommandServices services{secrets, desktop, flags};
    TaskRunner runner;
    Dispatcher dispatcher{runner};
    register_commands(dispatcher, services);
    std::promise<Outcome> result;
    dispatcher.dispatch(name, args, [](const Json&) { return ChannelPtr(); },
                        [&result](Outcome outcome) { result.set_value(std::move(outcome)); });
    return result.get_future().get();
  }

  testing::EmptySecrets secrets;
  UpdateFlags flags;
  ScriptedDesktop desktop;
};

TEST_F(CaptureCommandsTest, AxTrustedPassesThePromptOnAndAnswersTheDesktop) {
  EXPECT_EQ(call(desktop, "ax_trusted", {{"prompt", true}}).value, true);
  desktop.trusted = false;
  EXPECT_EQ(call(desktop, "ax_trusted", {{"prompt", false}}).value, false);
  EXPECT_EQ(desktop.prompts, (std::vector<bool>{true, false}));
}

TEST_F(CaptureCommandsTest, CaptureSelectionAnswersTheTextOrNull) {
  desktop.captured = "  words  ";
  EXPECT_EQ(call(desktop, "capture_selection").value, "  words  ");
  desktop.captured.reset();
  const auto nothing = call(desktop, "capture_selection");
  EXPECT_TRUE(nothing.ok);
  EXPECT_EQ(nothing.value, nullptr);
}

TEST_F(CaptureCommandsTest, LastCaptureDiagAnswersTheStoredRecordAsJsonText) {
  const CaptureDiag diag{true, AxResultKind::Empty, false, FallbackResultKind::NotNeeded, 12};
  LAST_CAPTURE_DIAG.set(diag);
  EXPECT_EQ(call(desktop, "last_capture_diag").value, diag_json(diag));
}

TEST_F(CaptureCommandsTest, PasteBackSettlesNullOrWithTheDesktopsMessage) {
  EXPECT_EQ(call(desktop, "paste_back", {{"text", ""}}).value, nullptr);
  desktop.paste_error = "event source";
  const auto failed = call(desktop, "paste_back", {{"text", "result"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "event source");
  EXPECT_EQ(desktop.pasted, (std::vector<std::string>{"", "result"}));
}

TEST_F(CaptureCommandsTest, PasteBackLeftOnTheClipboardSettlesWithTheSentenceForTheUser) {
  desktop.paste_note = "Copied \u2014 press Ctrl+V to paste it.";
  const auto settled = call(desktop, "paste_back", {{"text", "result"}});
  EXPECT_TRUE(settled.ok);
  EXPECT_EQ(settled.value, *desktop.paste_note);
}

TEST_F(CaptureCommandsTest, WithoutADesktopSessionNothingIsCapturedAndPasteBackFails) {
  NoDesktopSession headless;
  EXPECT_EQ(call(headless, "ax_trusted", {{"prompt", true}}).value, false);
  EXPECT_EQ(call(headless, "ax_bus_available").value, false);
  EXPECT_EQ(call(headless, "capture_selection").value, nullptr);
  EXPECT_EQ(call(headless, "last_capture_diag").value,
            R"({"axTrusted":false,"axResult":"error","fallbackAttempted":false,)"
            R"("fallbackResult":"skippedNotTrusted","durationMs":0})");
  const auto pasted = call(headless, "paste_back", {{"text", "x"}});
  EXPECT_FALSE(pasted.ok);
  EXPECT_NE(pasted.error.find("desktop session"), std::string::npos) << pasted.error;
  EXPECT_EQ(call(headless, "session_paths").value,
            (Json{{"display", "none"}, {"hotkey", "none"}, {"readsSelection", false}, {"sendsKeys", false},
                  {"replacesText", false}}));
}

}  // namespace
}  // namespace quillet
