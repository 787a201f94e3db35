// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/script_runs.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

struct Sent {
  std::string event;
  Json payload;
};

// What one run's caller heard, in order.
struct Heard {
  std::vector<std::string> lines;
};

class RecordingObserver final : public ScriptRunObserver {
 public:
  explicit RecordingObserver(Heard& heard) : heard_(heard) {}
  void chunk(const std::string& text) override { heard_.lines.push_back("chunk " + text); }
  void question(const std::string& kind, const std::string& command, const std::string& warning) override {
    heard_.lines.push_back("question " + kind + " " + command + " " + warning);
  }
  void finished(const std::string& result) override { heard_.lines.push_back("finished " + result); }
  void failed(ScriptFailure why, const std::string& message) override {
    const char* name = why == ScriptFailure::invalid_request ? "invalid" : why == ScriptFailure::cancelled ? "cancelled" : "failed";
    heard_.lines.push_back(std::string("failed ") + name + " " + message);
  }

 private:
  Heard& heard_;
};

class ScriptRunsTest : public ::testing::Test {
 protected:
  std::vector<Sent> sent;
  ScriptRuns runs{[this](std::string_view event, const Json& payload) { sent.push_back({std::string(event), payload}); }};

  std::uint64_t start(Heard& heard, std::string text = "some text", std::string owner = ":1.7") {
    ScriptRequest request;
    request.template_id = "fix";
    request.text = std::move(text);
    const auto started = runs.start(std::move(request), std::move(owner), std::make_unique<RecordingObserver>(heard));
    EXPECT_TRUE(started.refusal.empty()) << started.refusal;
    return started.id;
  }

  void report(std::uint64_t id, Json event) { EXPECT_TRUE(runs.report(std::to_string(id), event).ok); }
};

TEST_F(ScriptRunsTest, RequestsWaitForThePageThenGoInOrder) {
  Heard first, second;
  const auto a = start(first);
  const auto b = start(second, "other text");
  EXPECT_TRUE(sent.empty());
  runs.page_ready();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].event, kScriptRunEvent);
  EXPECT_EQ(sent[0].payload["id"], std::to_string(a));
  EXPECT_EQ(sent[0].payload["templateId"], "fix");
  EXPECT_EQ(sent[0].payload["model"], nullptr);
  EXPECT_EQ(sent[1].payload["id"], std::to_string(b));
  EXPECT_EQ(sent[1].payload["text"], "other text");
}

TEST_F(ScriptRunsTest, ReportsReachTheirOwnRunOnly) {
  runs.page_ready();
  Heard first, second;
  const auto a = start(first);
  const auto b = start(second);
  report(a, {{"type", "chunk"}, {"text", "Hel"}});
  report(b, {{"type", "error"}, {"reason", "invalid"}, {"message", "There is no template."}});
  report(a, {{"type", "chunk"}, {"text", "lo"}});
  report(a, {{"type", "done"}, {"text", "Hello"}});
  // Late reports of a finished run change nothing.
  report(a, {{"type", "chunk"}, {"text", "late"}});
  EXPECT_EQ(first.lines, (std::vector<std::string>{"chunk Hel", "chunk lo", "finished Hello"}));
  EXPECT_EQ(second.lines, (std::vector<std::string>{"failed invalid There is no template."}));
  Heard third;
  const auto c = start(third);
  EXPECT_FALSE(runs.report(std::to_string(c), {{"type", "nonsense"}}).ok);
  EXPECT_FALSE(runs.report("not-a-number", Json::object()).ok);
  EXPECT_TRUE(third.lines.empty());
}

TEST_F(ScriptRunsTest, TextsThatCannotRunAreRefusedBeforeThePageHearsOfThem) {
  runs.page_ready();
  for (const std::string& text : {std::string(), std::string(" \n\t"), std::string(kMaxScriptInputBytes + 1, 'x')}) {
    Heard heard;
    ScriptRequest request;
    request.text = text;
    const auto started = runs.start(std::move(request), ":1.7", std::make_unique<RecordingObserver>(heard));
    EXPECT_EQ(started.id, 0u);
    EXPECT_FALSE(started.refusal.empty());
    EXPECT_TRUE(heard.lines.empty());
  }
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(script_text_problem(std::string(kMaxScriptInputBytes, 'x')));
}

TEST_F(ScriptRunsTest, OnlyTheOwnerCancelsAndAQueuedRunNeverReachesThePage) {
  Heard queued, running;
  const auto a = start(queued);
  EXPECT_FALSE(runs.cancel(a, ":1.99"));
  EXPECT_TRUE(runs.cancel(a, ":1.7"));
  EXPECT_EQ(queued.lines, (std::vector<std::string>{"failed cancelled Cancelled"}));
  runs.page_ready();
  EXPECT_TRUE(sent.empty());

  const auto b = start(running);
  EXPECT_TRUE(runs.cancel(b, ":1.7"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].event, kScriptCancelEvent);
  EXPECT_EQ(sent[1].payload["id"], std::to_string(b));
  EXPECT_FALSE(runs.cancel(b, ":1.7"));
}

TEST_F(ScriptRunsTest, ACallerThatLeavesTakesItsRunsWithIt) {
  runs.page_ready();
  Heard mine, theirs;
  start(mine, "text", ":1.7");
  const auto other = start(theirs, "text", ":1.8");
  runs.owner_gone(":1.7");
  EXPECT_EQ(mine.lines, (std::vector<std::string>{"failed cancelled Cancelled"}));
  EXPECT_TRUE(theirs.lines.empty());
  report(other, {{"type", "done"}, {"text", "ok"}});
  EXPECT_EQ(theirs.lines, (std::vector<std::string>{"finished ok"}));
}

TEST_F(ScriptRunsTest, AnAnswerGoesToTheQuestionAskedByTheOwner) {
  runs.page_ready();
  Heard heard;
  const auto id = start(heard);
  EXPECT_FALSE(runs.answer(id, ":1.7", true)) << "nothing was asked yet";
  report(id, {{"type", "question"}, {"kind", "assist"}, {"command", "sort"}, {"warning", ""}});
  EXPECT_FALSE(runs.answer(id, ":1.8", true));
  EXPECT_TRUE(runs.answer(id, ":1.7", true));
  EXPECT_FALSE(runs.answer(id, ":1.7", true)) << "answered already";
  EXPECT_EQ(sent.back().event, kScriptAnswerEvent);
  EXPECT_EQ(sent.back().payload["yes"], true);
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"question assist sort "}));
}

TEST_F(ScriptRunsTest, AReloadedPageEndsWhatItWasRunning) {
  runs.page_ready();
  Heard heard;
  start(heard);
  runs.page_ready();
  ASSERT_EQ(heard.lines.size(), 1u);
  EXPECT_TRUE(heard.lines[0].starts_with("failed failed The panel page was reloaded"));
}

TEST_F(ScriptRunsTest, TemplateListsComeBackAsRows) {
  std::optional<std::vector<TemplateRow>> got;
  std::string error;
  runs.list_templates(":1.7", [&](std::optional<std::vector<TemplateRow>> rows, const std::string& why) {
    got = std::move(rows);
    error = why;
  });
  runs.page_ready();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, kScriptListEvent);
  const Json list = Json::array({{{"id", "fix"}, {"name", "Fix"}, {"kind", "llm"}}});
  EXPECT_TRUE(runs.report(sent[0].payload["id"].get<std::string>(), {{"type", "templates"}, {"templates", list}}).ok);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].name, "Fix");
  EXPECT_TRUE(error.empty());
}

}  // namespace
}  // namespace quillet
