// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_doubles.hpp"
#include "core/commands.hpp"
#include "local_http_server.hpp"
#include "page_harness.hpp"
#include "temp_config_home.hpp"
#include "updates/manifest.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace quillet {
namespace {

using testing::PageHarness;

// The real page, the real WebKit bridge and the real dispatcher, without the application around them.
class PageBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run inside e2e/session.sh";
    register_commands(dispatcher, services);
    // Sends `count` numbered messages from a task thread, then settles.
    dispatcher.add_async("test_count", [](const CommandArgs& args) {
      ChannelPtr channel = args.channel("onEvent");
      return std::function<Outcome()>([channel] {
        for (int i = 0; i < 200; ++i) channel->send(i);
        return Outcome::success("counted");
      });
    });
    page = std::make_unique<PageHarness>(dispatcher, shell);
    ASSERT_TRUE(page->wait_loaded());
    // The page's module installs the bridge's receiving end; wait until it has run.
    ASSERT_TRUE(PageHarness::spin_until(
        [this] { return page->run("return typeof window.__quilletBridge") == "object"; }, std::chrono::seconds(20)));
  }
  void TearDown() override {
    page.reset();
    runner.join_all();
  }

  std::string run(const std::string& body) { return page->run(body).value_or("<no result>"); }

  testing::TempConfigHome home;
  testing::EmptySecrets secrets;
  testing::WindowlessDesktop desktop;
  UpdateFlags flags;
  CommandServices services{secrets, desktop, flags};
  TaskRunner runner;
  Dispatcher dispatcher{runner};
  std::vector<std::pair<std::string, Json>> broadcasts;
  linux_backend::ShellServices shell{
      nullptr, [this](std::string_view name, const Json& payload) { broadcasts.emplace_back(name, payload); }};
  std::unique_ptr<PageHarness> page;
};

constexpr const char* kPost = R"JS(
  const post = (kind, name, args) =>
    window.webkit.messageHandlers.quillet.postMessage(JSON.stringify({ kind, name, args }));
)JS";

TEST_F(PageBridgeTest, CommandsAnswerThePageWithResultsAndErrors) {
  const std::string result = run(std::string(kPost) + R"JS(
    const answers = [];
    answers.push(await post('invoke', 'write_config', { json: '{"a": 1}' }));
    answers.push(await post('invoke', 'read_config', {}));
    answers.push(await post('invoke', 'write_config', {}));
    answers.push(await post('invoke', 'no_such_command', {}));
    answers.push(await post('service', 'app.version', {}));
    return JSON.stringify(answers.map((a) => JSON.parse(a)));
  )JS");
  const Json answers = Json::parse(result);
  EXPECT_EQ(answers[0], (Json{{"ok", nullptr}}));
  EXPECT_EQ(answers[1], (Json{{"ok", "{\"a\": 1}"}}));
  EXPECT_NE(answers[2]["err"].get<std::string>().find("`json`"), std::string::npos);
  EXPECT_TRUE(answers[3].contains("err"));
  EXPECT_EQ(answers[4], (Json{{"ok", QUILLET_VERSION}}));
}

TEST_F(PageBridgeTest, ChannelMessagesArriveNumberedAndBeforeTheCallSettles) {
  const std::string result = run(std::string(kPost) + R"JS(
    const seen = [];
    const deliver = window.__quilletBridge.deliver;
    window.__quilletBridge.deliver = (m) => { if (m.type === 'channel' && m.channel === 7) seen.push([m.seq, m.message]); };
    const reply = JSON.parse(await post('invoke', 'test_count', { onEvent: { __quilletChannel: 7 } }));
    window.__quilletBridge.deliver = deliver;
    return JSON.stringify({ reply, seen });
  )JS");
  const Json outcome = Json::parse(result);
  EXPECT_EQ(outcome["reply"], (Json{{"ok", "counted"}}));
  ASSERT_EQ(outcome["seen"].size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(outcome["seen"][i], (Json{i, i}));
}

TEST_F(PageBridgeTest, EventsReachThePageListenersAndPageEventsAreBroadcast) {
  // Arm a listener through the page's own bridge module, then push from another thread.
  run(R"JS(
    window.__seen = [];
    const deliver = window.__quilletBridge.deliver;
    window.__quilletBridge.deliver = (m) => { window.__seen.push(m); deliver(m); };
    return 'armed';
  )JS");
  std::thread([target = page->window().target()] {
    target->deliver(Json{{"type", "event"}, {"name", "quillet://panel-open"},
                         {"payload", {{"capturePending", false}, {"gen", 1}, {"selection", nullptr}}}});
  }).join();
  std::string seen;
  ASSERT_TRUE(PageHarness::spin_until(
      [&] { return (seen = run("return JSON.stringify(window.__seen)")) != "[]"; }, std::chrono::seconds(10)));
  EXPECT_EQ(Json::parse(seen)[0]["payload"]["gen"], 1);

  run(std::string(kPost) + "return await post('service', 'event.emit', {name: 'quillet://transform-done', "
                           "payload: {templateId: 'fix'}})");
  ASSERT_EQ(broadcasts.size(), 1u);
  EXPECT_EQ(broadcasts[0].first, "quillet://transform-done");
  EXPECT_EQ(broadcasts[0].second, (Json{{"templateId", "fix"}}));
}

TEST_F(PageBridgeTest, TheUpdaterServiceAnswersHandlesAndRefusesInstallsThisCopyCannotMake) {
  test::LocalHttpServer server;
  server.server().Get("/latest.json", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(Json{{"version", "99.0.0"},
                              {"notes", "## Added\n- Everything"},
                              {"platforms", {{current_platform(), {{"url", "http://127.0.0.1:9/a.tar.gz"}, {"signature", "s"}}}}}}
                             .dump(),
                         "application/json");
  });
  server.start();
  shell.use_update_settings(UpdateSettings{{server.url("/latest.json")}, ""});
  const std::string result = run(std::string(kPost) + R"JS(
    const call = async (name, args) => JSON.parse(await post('service', name, args));
    const found = await call('updater.check', {});
    const install = await call('updater.downloadAndInstall', { handle: found.ok.handle, channel: { __quilletChannel: 9 } });
    await call('updater.close', { handle: found.ok.handle });
    const closed = await call('updater.downloadAndInstall', { handle: found.ok.handle, channel: { __quilletChannel: 9 } });
    return JSON.stringify({ found, install, closed });
  )JS");
  const Json outcome = Json::parse(result);
  const Json& found = outcome["found"]["ok"];
  EXPECT_TRUE(found["handle"].is_number_integer());
  EXPECT_EQ(found["version"], "99.0.0");
  EXPECT_EQ(found["currentVersion"], QUILLET_VERSION);
  EXPECT_EQ(found["date"], nullptr);
  EXPECT_EQ(found["body"], "## Added\n- Everything");
  // The test binary is no per-user install: it says so before fetching anything.
  EXPECT_NE(outcome["install"]["err"].get<std::string>().find("cannot replace itself"), std::string::npos) << outcome;
  EXPECT_NE(outcome["closed"]["err"].get<std::string>().find("check for updates again"), std::string::npos) << outcome;
}

TEST_F(PageBridgeTest, AssetsComeWithTheContentPolicyAndOthersAreRefused) {
  const std::string result = run(R"JS(
    const page = await fetch('panel.html');
    let missing = 'no error';
    try { const r = await fetch('nope.js'); missing = 'status ' + r.status; } catch (e) { missing = 'refused'; }
    let outside = 'no error';
    try { await fetch('https://example.com/'); } catch (e) { outside = 'refused'; }
    return JSON.stringify({ csp: page.headers.get('content-security-policy'), missing, outside });
  )JS");
  const Json outcome = Json::parse(result);
  EXPECT_EQ(outcome["csp"], std::string(kContentPolicy));
  EXPECT_EQ(outcome["missing"], "refused");
  EXPECT_EQ(outcome["outside"], "refused");
}

TEST_F(PageBridgeTest, MalformedMessagesAreAnsweredWithErrorsAndTheCoreCarriesOn) {
  const std::string result = run(R"JS(
    const raw = (message) => window.webkit.messageHandlers.quillet.postMessage(message);
    const deep = '['.repeat(200000) + ']'.repeat(200000);
    const malformed = [
      JSON.stringify({ kind: 5, name: 'read_config', args: {} }),
      JSON.stringify({ name: 'read_config', args: {} }),
      '{"kind":"invoke","name":"read_config","args":{"x":1e400}}',
      '{"kind":"invoke","name":"read_config","args":' + deep + '}',
      deep,
      '{"kind":"invoke","name":',
      { kind: 'invoke', name: 'read_config' },
    ];
    const answers = [];
    for (const message of malformed) answers.push(JSON.parse(await raw(message)));
    answers.push(JSON.parse(await raw(JSON.stringify({ kind: 'invoke', name: 'read_config', args: {} }))));
    return JSON.stringify(answers);
  )JS");
  const Json answers = Json::parse(result);
  ASSERT_EQ(answers.size(), 8u);
  for (std::size_t i = 0; i + 1 < answers.size(); ++i) EXPECT_TRUE(answers[i].contains("err")) << i << answers[i];
  EXPECT_EQ(answers[7], (Json{{"ok", "{}"}})) << "the core still answers";
}

// A page of someone else's on loopback: what a hole in the seal would let into a view.
class ForeignSite {
 public:
  ForeignSite() {
    server_.server().Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      response.set_content("<!doctype html><title>elsewhere</title>", "text/html");
    });
    server_.start();
  }
  std::string url() const { return server_.url("/page.html"); }
  int requests() const { return requests_; }

 private:
  test::LocalHttpServer server_;
  std::atomic<int> requests_{0};
};

TEST_F(PageBridgeTest, TheViewOnlyEverShowsTheAppsOwnPages) {
  ForeignSite site;
  const std::string url = site.url();
  // A script's navigation, a new window, a form and a load asked of the view (a dropped link).
  run("location.href = '" + url + "'; return 'asked'");
  run("window.open('" + url + "'); return 'asked'");
  run("const f = document.createElement('form'); f.action = '" + url +
      "'; document.body.append(f); f.submit(); return 'asked'");
  webkit_web_view_load_uri(page->window().view(), url.c_str());
  PageHarness::spin_until([] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_EQ(site.requests(), 0);
  EXPECT_EQ(run("return location.href"), "quillet://app/panel.html");
  EXPECT_EQ(Json::parse(run(std::string(kPost) + "return await post('invoke', 'read_config', {})")),
            (Json{{"ok", "{}"}}));
}

}  // namespace
}  // namespace quillet
