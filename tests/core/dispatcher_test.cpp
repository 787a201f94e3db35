// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/commands.hpp"

#include "temp_config_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <future>
#include <map>
#include <thread>

namespace quillet {
namespace {

class RecordingSecrets final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string& account) override {
    std::this_thread::sleep_for(delay);
    auto it = items.find(account);
    return it == items.end() ? std::optional<std::string>{} : std::optional<std::string>{it->second};
  }
  Status set(const std::string& account, const std::string& value) override {
    std::this_thread::sleep_for(delay);
    items[account] = value;
    return Done{};
  }
  Status remove(const std::string& account) override {
    items.erase(account);
    return Done{};
  }
  std::map<std::string, std::string> items;
  std::chrono::milliseconds delay{0};  // a keyring waiting on its unlock prompt
};

class RecordingDesktop final : public Desktop {
 public:
  void panel_hide() override { ++hides; }
  void open_aux_window(std::string_view label) override { opened.emplace_back(label); }
  Status set_hotkey(const std::string& accel) override {
    if (accel == "Taken") return Status::failure("Control+Alt+KeyT is already taken by another application");
    hotkey = accel;
    return Done{};
  }
  int hides = 0;
  std::vector<std::string> opened;
  std::string hotkey;
};

class NullChannel final : public Channel {
 public:
  bool send(const Json&) override { return true; }
};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() { register_commands(dispatcher, services); }

  Outcome call(const std::string& name, const Json& args = Json::object()) {
    std::promise<Outcome> result;
    const ChannelOpener opener = [](const Json& placeholder) -> ChannelPtr {
      return placeholder == "channel" ? std::make_shared<NullChannel>() : nullptr;
    };
    dispatcher.dispatch(name, args, opener, [&result](Outcome outcome) { result.set_value(std::move(outcome)); });
    return result.get_future().get();
  }

  testing::TempConfigHome home;
  RecordingSecrets secrets;
  RecordingDesktop desktop;
  UpdateFlags flags;
  CommandServices services{secrets, desktop, flags};
  TaskRunner runner;
  Dispatcher dispatcher{runner};
};

struct ArgumentCase {
  std::string command;
  Json valid;        // a complete, well-typed argument object
  std::string key;   // the argument to break
};

// Never sent: every attempt below breaks one argument.
const Json kValidStreamRequest = {
    {"id", "r1"}, {"url", "http://127.0.0.1:9/"}, {"method", "GET"}, {"headers", Json::object()}};

const std::vector<ArgumentCase>& argument_cases() {
  static const std::vector<ArgumentCase> cases = {
      {"write_config", {{"json", "{}"}}, "json"},
      {"history_append", {{"entryJson", "{}"}}, "entryJson"},
      {"secret_get", {{"account", "gemini"}}, "account"},
      {"secret_set", {{"account", "gemini"}, {"value", "k"}}, "account"},
      {"secret_set", {{"account", "gemini"}, {"value", "k"}}, "value"},
      {"secret_delete", {{"account", "gemini"}}, "account"},
      {"set_hotkey", {{"accel", "Control+Shift+Space"}}, "accel"},
      {"pause_hotkey", {{"paused", true}}, "paused"},
      {"ax_trusted", {{"prompt", false}}, "prompt"},
      {"paste_back", {{"text", "x"}}, "text"},
      {"desktop_shortcut", {{"action", "status"}}, "action"},
      {"stream_request", {{"req", kValidStreamRequest}, {"onEvent", "channel"}}, "req"},
      {"stream_request", {{"req", kValidStreamRequest}, {"onEvent", "channel"}}, "onEvent"},
      {"cancel_request", {{"id", "r1"}}, "id"},
      {"approve_command", {{"command", "true"}}, "command"},
      {"run_command_step", {{"command", "true"}, {"stdin", ""}, {"token", "t"}}, "command"},
      {"run_command_step", {{"command", "true"}, {"stdin", ""}, {"token", "t"}}, "stdin"},
      {"run_command_step", {{"command", "true"}, {"stdin", ""}, {"token", "t"}}, "token"},
  };
  return cases;
}

TEST_F(DispatcherTest, EveryCommandIsKnownAndNothingElse) {
  const char* names[] = {"read_config", "write_config", "history_read", "history_append", "history_clear",
                         "secret_get", "secret_set", "secret_delete", "panel_hide", "set_hotkey", "pause_hotkey", "ax_trusted",
                         "ax_bus_available", "session_paths", "desktop_shortcut",
                         "capture_selection", "last_capture_diag", "paste_back", "stream_request", "cancel_request",
                         "approve_command", "run_command_step", "open_update_window", "update_dismiss",
                         "update_dismissed", "install_lock_acquire", "install_lock_release"};
  for (const char* name : names) EXPECT_TRUE(dispatcher.has(name)) << name;
  for (const char* unknown : {"Read_config", "read_config ", "", "plugin:window|close"}) {
    const auto outcome = call(unknown);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error.find("not found"), std::string::npos) << outcome.error;
  }
}

TEST_F(DispatcherTest, MissingOrMistypedArgumentsNameTheArgumentAndTheCommandAndRunNothing) {
  for (const auto& c : argument_cases()) {
    Json missing = c.valid;
    missing.erase(c.key);
    const bool channel = c.key == "onEvent";
    const bool boolean = c.key == "prompt" || c.key == "paused";
    const bool object = c.key == "req";
    Json wrong_types[] = {nullptr, 5, boolean ? Json("true") : Json(true), object || channel ? Json::array() : Json::object()};
    std::vector<Json> attempts = {missing};
    for (const auto& wrong : wrong_types) {
      Json attempt = c.valid;
      attempt[c.key] = wrong;
      attempts.push_back(attempt);
    }
    for (const auto& args : attempts) {
      const auto outcome = call(c.command, args);
      ASSERT_FALSE(outcome.ok) << c.command << " " << args.dump();
      EXPECT_NE(outcome.error.find("`" + c.key + "`"), std::string::npos) << outcome.error;
      EXPECT_NE(outcome.error.find("`" + c.command + "`"), std::string::npos) << outcome.error;
    }
  }
  EXPECT_TRUE(secrets.items.empty());
  EXPECT_TRUE(desktop.hotkey.empty());
  EXPECT_FALSE(std::filesystem::exists(home.folder() / "config.json"));
}

TEST_F(DispatcherTest, ExtraKeysAreIgnored) {
  EXPECT_TRUE(call("write_config", {{"json", "{\"a\":1}"}, {"extra", 1}}).ok);
  EXPECT_EQ(call("read_config", {{"anything", true}}).value, "{\"a\":1}");
  EXPECT_TRUE(call("update_dismissed", {{"x", nullptr}}).ok);
}

TEST_F(DispatcherTest, CommandsReachTheirServices) {
  EXPECT_TRUE(call("secret_set", {{"account", "gemini"}, {"value", "k1"}}).ok);
  EXPECT_EQ(call("secret_get", {{"account", "gemini"}}).value, "k1");
  EXPECT_TRUE(call("secret_delete", {{"account", "gemini"}}).ok);
  EXPECT_EQ(call("secret_get", {{"account", "gemini"}}).value, nullptr);

  EXPECT_TRUE(call("panel_hide").ok);
  EXPECT_EQ(desktop.hides, 1);
  EXPECT_TRUE(call("open_update_window").ok);
  EXPECT_EQ(desktop.opened, std::vector<std::string>{"update"});

  EXPECT_TRUE(call("set_hotkey", {{"accel", "Control+Alt+KeyQ"}}).ok);
  const auto refused = call("set_hotkey", {{"accel", "Taken"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Control+Alt+KeyT is already taken by another application");
}

// Whatever the caller sent, an answer quotes at most a short piece of it.
TEST_F(DispatcherTest, AnswersQuoteLongInputCut) {
  const std::string huge(100'000, 'x');
  Json huge_header = kValidStreamRequest;
  huge_header["headers"] = {{huge, 5}};
  const std::pair<std::string, Json> cases[] = {
      {huge, Json::object()},
      {"write_config", {{"json", "{\"a\": \"" + huge + "\u0001\"}"}}},
      {"history_append", {{"entryJson", "{\"" + huge}}},
      {"stream_request", {{"req", huge_header}, {"onEvent", "channel"}}},
  };
  for (const auto& [command, args] : cases) {
    const auto outcome = call(command, args);
    ASSERT_FALSE(outcome.ok) << command.substr(0, 40);
    EXPECT_LT(outcome.error.size(), 1000u) << outcome.error.substr(0, 200);
    EXPECT_NE(outcome.error.find("xxx…"), std::string::npos) << outcome.error.substr(0, 200);
    EXPECT_EQ(outcome.error.find("json.exception"), std::string::npos) << outcome.error.substr(0, 200);
  }
}

TEST(DispatcherQueue, CallsBeyondTheQueueAreRefusedAsBusyAndTheRestRun) {
  TaskRunner runner(TaskRunner::Limits{1, 2});
  Dispatcher dispatcher(runner);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  dispatcher.add_async("wait", [&](const CommandArgs&) {
    return std::function<Outcome()>([&] {
      ++started;
      released.wait();
      return Outcome::success();
    });
  });
  std::mutex mutex;
  std::vector<Outcome> answers;
  const auto record = [&](Outcome outcome) {
    std::lock_guard lock(mutex);
    answers.push_back(std::move(outcome));
  };
  // One call runs on the only thread, two wait in the queue, the fourth finds no room.
  dispatcher.dispatch("wait", Json::object(), nullptr, record);
  while (started == 0) std::this_thread::yield();
  for (int i = 0; i < 3; ++i) dispatcher.dispatch("wait", Json::object(), nullptr, record);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(answers[0].error, kBusyMessage);
  }
  release.set_value();
  runner.join_all();
  EXPECT_EQ(started, 3);
  EXPECT_EQ(answers.size(), 4u);
}

TEST_F(DispatcherTest, UpdateFlagsAndInstallLock) {
  EXPECT_EQ(call("update_dismissed").value, false);
  EXPECT_EQ(call("update_dismiss").value, nullptr);
  EXPECT_EQ(call("update_dismissed").value, true);
  EXPECT_EQ(call("install_lock_acquire").value, true);
  EXPECT_EQ(call("install_lock_acquire").value, false);
  EXPECT_EQ(call("install_lock_release").value, nullptr);
  EXPECT_EQ(call("install_lock_acquire").value, true);
  EXPECT_EQ(call("install_lock_release").value, nullptr);
  EXPECT_EQ(call("install_lock_release").value, nullptr);  // harmless when not held
}

TEST(InstallLock, ExactlyOneOfManyConcurrentAcquirersWins) {
  UpdateFlags flags;
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (flags.acquire_install_lock()) ++winners;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners, 1);
}

// Keyring calls (which may wait on an unlock prompt) and command steps (up to 15 s) run off
// the delivering thread, which keeps serving; the keyring's calls keep their order.
TEST_F(DispatcherTest, SlowCallsLeaveTheDeliveringThreadFreeAndKeepTheirOrder) {
  secrets.delay = std::chrono::milliseconds(500);
  std::mutex mutex;
  std::vector<std::pair<std::string, Outcome>> replies;
  const auto record = [&](std::string tag) {
    return [&, tag](Outcome outcome) {
      std::lock_guard lock(mutex);
      replies.emplace_back(tag, std::move(outcome));
    };
  };
  const ChannelOpener no_channels;
  const std::string step = "sleep 1; echo done";
  const std::string token = call("approve_command", {{"command", step}}).value;
  dispatcher.dispatch("secret_set", {{"account", "gemini"}, {"value", "k1"}}, no_channels, record("set"));
  dispatcher.dispatch("secret_get", {{"account", "gemini"}}, no_channels, record("get"));
  dispatcher.dispatch("run_command_step", {{"command", step}, {"stdin", ""}, {"token", token}}, no_channels,
                      record("step"));
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(replies.empty()) << "every call came back before its work was done";
  }
  EXPECT_EQ(call("update_dismissed").value, false);
  const auto spent = call("run_command_step", {{"command", step}, {"stdin", ""}, {"token", token}});
  EXPECT_FALSE(spent.ok) << "the token was spent when its call arrived";
  runner.join_all();
  ASSERT_EQ(replies.size(), 3u);
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < replies.size(); ++i) position[replies[i].first] = i;
  EXPECT_LT(position["set"], position["get"]);
  EXPECT_EQ(replies[position["get"]].second.value, "k1");
  EXPECT_EQ(replies[position["step"]].second.value["stdout"], "done\n");
}

// History calls run on task threads, which start in any order: they still act in the order
// they came, so a read sees every append sent before it and a clear empties what came before.
TEST_F(DispatcherTest, HistoryCallsActInTheOrderTheyCame) {
  std::mutex mutex;
  std::map<std::string, Outcome> replies;
  const auto record = [&](std::string tag) {
    return [&, tag](Outcome outcome) {
      std::lock_guard lock(mutex);
      replies.emplace(tag, std::move(outcome));
    };
  };
  const ChannelOpener no_channels;
  constexpr int kAppends = 6;
  for (int i = 1; i <= kAppends; ++i) {
    const Json entry = {{"id", std::to_string(i)}, {"ts", 1700000000000 + i}, {"templateId", "t"},
                        {"input", "in" + std::to_string(i)}, {"output", "out"}};
    dispatcher.dispatch("history_append", {{"entryJson", entry.dump()}}, no_channels, record("append " + std::to_string(i)));
  }
  dispatcher.dispatch("history_read", Json::object(), no_channels, record("read"));
  dispatcher.dispatch("history_clear", Json::object(), no_channels, record("clear"));
  dispatcher.dispatch("history_read", Json::object(), no_channels, record("read after clear"));
  runner.join_all();

  ASSERT_EQ(replies.size(), kAppends + 3u);
  for (const auto& [tag, outcome] : replies) EXPECT_TRUE(outcome.ok) << tag << ": " << outcome.error;
  std::vector<std::string> ids;
  for (const auto& entry : Json::parse(replies["read"].value.get<std::string>())) ids.push_back(entry["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"6", "5", "4", "3", "2", "1"}));
  EXPECT_EQ(replies["read after clear"].value, "[]");
}

}  // namespace
}  // namespace quillet
