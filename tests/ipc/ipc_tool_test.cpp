// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_process.hpp"
#include "ipc_client.hpp"
#include "temp_config_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace quillet {
namespace {

using nlohmann::json;
using testing::IpcClient;
using testing::TempConfigHome;

TEST(IpcTool, AnswersEachRequestOnOneLineUnderItsId) {
  TempConfigHome home;
  IpcClient ipc;
  EXPECT_EQ(ipc.call("read_config"), (json{{"id", "1"}, {"ok", "{}"}}));
  EXPECT_EQ(ipc.call("history_read")["ok"], "[]");
  EXPECT_EQ(ipc.call("write_config", {{"json", "{\n  \"a\": 1\n}"}})["ok"], nullptr);
  EXPECT_EQ(ipc.call("read_config")["ok"], "{\n  \"a\": 1\n}");
  const auto refused = ipc.call("write_config", {{"json", "{"}});
  EXPECT_TRUE(refused["err"].get<std::string>().starts_with("invalid json: "));
  EXPECT_TRUE(ipc.call("no_such_command").contains("err"));
}

TEST(IpcTool, MalformedLinesAreReportedAndTheToolCarriesOn) {
  TempConfigHome home;
  IpcClient ipc;
  for (const char* line : {"{not json", "[]", "{\"id\":\"x\"}", "{\"id\":\"y\",\"cmd\":5}"}) {
    ipc.send_line(line);
    const auto answer = ipc.next();
    ASSERT_TRUE(answer) << line;
    EXPECT_TRUE((*answer)["err"].get<std::string>().starts_with("invalid request: ")) << line;
  }
  EXPECT_EQ(ipc.call("update_dismissed")["ok"], false);
}

TEST(IpcTool, ExitsCleanlyWhenItsInputEnds) {
  TempConfigHome home;
  IpcClient ipc;
  ipc.send("1", "install_lock_acquire");
  ipc.close_input();
  EXPECT_EQ((*ipc.next())["ok"], true);
  EXPECT_EQ(ipc.wait(), 0);
}

// Requests pile up faster than they are answered, some answered at once on the reading
// thread, some by tasks: every answer comes whole, on its own line, once.
TEST(IpcTool, AFloodOfOverlappingRequestsGetsEachAnswerOnceAndWhole) {
  TempConfigHome home;
  IpcClient ipc;
  constexpr int kRequests = 40'000;
  std::thread sender([&ipc] {
    for (int i = 0; i < kRequests; ++i) ipc.send(std::to_string(i), i % 2 == 0 ? "history_read" : "update_dismissed");
    ipc.close_input();
  });
  std::vector<int> answered(kRequests, 0);
  int lines = 0;
  for (; lines < kRequests; ++lines) {
    std::optional<json> answer;
    try {
      answer = ipc.next();
    } catch (const json::parse_error& error) {
      ADD_FAILURE() << "a line that is not JSON: " << error.what();
      break;
    }
    if (!answer) break;
    ASSERT_TRUE(answer->contains("ok")) << answer->dump();
    const int id = std::stoi((*answer)["id"].get<std::string>());
    ASSERT_TRUE(id >= 0 && id < kRequests) << answer->dump();
    ++answered[static_cast<std::size_t>(id)];
  }
  sender.join();
  EXPECT_EQ(lines, kRequests);
  EXPECT_EQ(std::count(answered.begin(), answered.end(), 1), kRequests);
  EXPECT_EQ(ipc.next(std::chrono::milliseconds(200)), std::nullopt);
  EXPECT_EQ(ipc.wait(), 0);
}

TEST(IpcTool, WindowCommandsWithoutADisplay) {
  TempConfigHome home;
  IpcClient ipc;
  EXPECT_EQ(ipc.call("panel_hide")["ok"], nullptr);
  EXPECT_EQ(ipc.call("open_update_window")["ok"], nullptr);
  EXPECT_TRUE(ipc.call("set_hotkey", {{"accel", "Control+Shift+Space"}}).contains("err"));
}

// Needs the Secret Service of the test session (e2e/session.sh).
TEST(IpcTool, SecretsRoundTripThroughTheSecretService) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: run inside e2e/session.sh";
  TempConfigHome home;
  IpcClient ipc;
  const std::string account = "test-" + std::to_string(::getpid());
  EXPECT_EQ(ipc.call("secret_get", {{"account", account}})["ok"], nullptr);
  EXPECT_EQ(ipc.call("secret_set", {{"account", account}, {"value", "first"}})["ok"], nullptr);
  EXPECT_EQ(ipc.call("secret_set", {{"account", account}, {"value", "s\u00e9cond \U0001F511"}})["ok"], nullptr);
  EXPECT_EQ(ipc.call("secret_get", {{"account", account}})["ok"], "s\u00e9cond \U0001F511");
  EXPECT_EQ(ipc.call("secret_delete", {{"account", account}})["ok"], nullptr);
  EXPECT_EQ(ipc.call("secret_delete", {{"account", account}})["ok"], nullptr);
  EXPECT_EQ(ipc.call("secret_get", {{"account", account}})["ok"], nullptr);
}

// Runs secret-tool with what printf makes of `input` on its standard input; its output.
std::string secret_tool(const std::string& arguments, const std::string& input = "") {
  const std::string command = "printf '" + input + "' | secret-tool " + arguments + " 2>&1";
  return testing::command_output(command);
}

TEST(IpcTool, AKeyStoredWithSecretToolIsReplacedInPlace) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: run inside e2e/session.sh";
  TempConfigHome home;
  IpcClient ipc;
  const std::string account = "outside-" + std::to_string(::getpid());
  const std::string attributes = "service quillet account " + account;
  secret_tool("store --label=by-hand " + attributes, "stored-by-hand");
  EXPECT_EQ(ipc.call("secret_get", {{"account", account}})["ok"], "stored-by-hand");
  EXPECT_EQ(ipc.call("secret_set", {{"account", account}, {"value", "from-quillet"}})["ok"], nullptr);
  EXPECT_EQ(ipc.call("secret_get", {{"account", account}})["ok"], "from-quillet");
  EXPECT_EQ(secret_tool("lookup " + attributes), "from-quillet");
  const std::string items = secret_tool("search --all " + attributes);
  std::size_t count = 0;
  for (auto at = items.find("[/"); at != std::string::npos; at = items.find("[/", at + 1)) ++count;
  EXPECT_EQ(count, 1u) << items;
  EXPECT_EQ(ipc.call("secret_delete", {{"account", account}})["ok"], nullptr);
  EXPECT_EQ(secret_tool("lookup " + attributes), "");
}

TEST(IpcTool, SecretsAreStoredWholeOrRefused) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: run inside e2e/session.sh";
  TempConfigHome home;
  IpcClient ipc;
  const std::string account = "whole-" + std::to_string(::getpid());
  const std::string with_nul("abc\0def", 7);
  EXPECT_EQ(ipc.call("secret_set", {{"account", account}, {"value", with_nul}})["ok"], nullptr);
  EXPECT_EQ(ipc.call("secret_get", {{"account", account}})["ok"], with_nul);

  // An account with a NUL is refused, and never mistaken for the account before the NUL.
  const std::string evil = account + std::string("\0evil", 5);
  for (const auto& [cmd, args] : {std::pair{"secret_get", json{{"account", evil}}},
                                  {"secret_set", json{{"account", evil}, {"value", "x"}}},
                                  {"secret_delete", json{{"account", evil}}}}) {
    const auto answer = ipc.call(cmd, args);
    ASSERT_TRUE(answer.contains("err")) << cmd;
    EXPECT_NE(answer["err"].get<std::string>().find("NUL"), std::string::npos) << answer.dump();
  }
  EXPECT_EQ(ipc.call("secret_get", {{"account", account}})["ok"], with_nul);
  EXPECT_EQ(ipc.call("secret_delete", {{"account", account}})["ok"], nullptr);

  // A key that is not UTF-8 text is an error, not text with replacement characters.
  const std::string binary = "binary-" + std::to_string(::getpid());
  secret_tool("store --label=binary service quillet account " + binary, "\\377\\376");
  const auto answer = ipc.call("secret_get", {{"account", binary}});
  ASSERT_TRUE(answer.contains("err")) << answer.dump();
  EXPECT_NE(answer["err"].get<std::string>().find("not text"), std::string::npos) << answer.dump();
  EXPECT_EQ(ipc.call("secret_delete", {{"account", binary}})["ok"], nullptr);
}

TEST(IpcTool, NoSecretServiceGivesTheStoresMessage) {
  // A bus of our own on which nobody provides the Secret Service.
  const std::string command = "dbus-daemon --config-file=" QUILLET_SOURCE_DIR
                              "/tests/fixtures/bare-session-bus.conf --nofork --print-address=1 2>/dev/null & echo $!";
  FILE* daemon = ::popen(command.c_str(), "r");
  ASSERT_NE(daemon, nullptr);
  char pid_line[32] = {};
  char address[512] = {};
  ASSERT_NE(std::fgets(pid_line, sizeof pid_line, daemon), nullptr);
  ASSERT_NE(std::fgets(address, sizeof address, daemon), nullptr);
  std::string bus(address);
  bus.erase(bus.find_last_not_of("\n") + 1);
  {
    TempConfigHome home;
    IpcClient ipc({{"DBUS_SESSION_BUS_ADDRESS", bus}});
    for (const auto& [cmd, args] : {std::pair{"secret_get", json{{"account", "gemini"}}},
                                    {"secret_set", json{{"account", "gemini"}, {"value", "k"}}},
                                    {"secret_delete", json{{"account", "gemini"}}}}) {
      const auto answer = ipc.call(cmd, args);
      ASSERT_TRUE(answer.contains("err")) << answer.dump();
      EXPECT_NE(answer["err"].get<std::string>().find("org.freedesktop.secrets"), std::string::npos)
          << answer.dump();
    }
  }
  ::kill(std::stoi(pid_line), SIGTERM);
  ::pclose(daemon);
}

}  // namespace
}  // namespace quillet
