// SPDX-License-Identifier: GPL-3.0-or-later
// The real headless tool, driven line by line, relaying from the loopback server and
// running an approved command step.
#include "ipc_client.hpp"
#include "process_probe.hpp"
#include "relay_server.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quillet {
namespace {

using nlohmann::json;
using quillet::testing::IpcClient;

class IpcRelayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<test::RelayServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  static json stream_args(const std::string& id, const std::string& path) {
    return {{"req", {{"id", id}, {"url", server_->url(path)}, {"method", "GET"}, {"headers", json::object()}}},
            {"onEvent", "ch"}};
  }

  // Output lines up to and including the result line of `id`.
  std::vector<json> lines_until_result(const std::string& id) {
    std::vector<json> lines;
    while (auto line = ipc_.next()) {
      lines.push_back(*line);
      if ((*line)["id"] == id && (line->contains("ok") || line->contains("err"))) return lines;
    }
    ADD_FAILURE() << "no result for " << id;
    return lines;
  }

  static std::unique_ptr<test::RelayServer> server_;
  test::TempFolder home_;
  IpcClient ipc_{{{"HOME", home_.path().string()}, {"SHELL", "/bin/sh"}}};
};

std::unique_ptr<test::RelayServer> IpcRelayTest::server_;

TEST_F(IpcRelayTest, ChannelMessagesPrecedeTheResult) {
  ipc_.send("1", "stream_request", stream_args("r1", "/sse"));
  const std::vector<json> expected = {
      {{"id", "1"}, {"channel", {{"type", "status"}, {"code", 200}}}},
      {{"id", "1"}, {"channel", {{"type", "chunk"}, {"data", "data: one\n\n"}}}},
      {{"id", "1"}, {"channel", {{"type", "chunk"}, {"data", "data: two\n\n"}}}},
      {{"id", "1"}, {"channel", {{"type", "done"}}}},
      {{"id", "1"}, {"ok", nullptr}},
  };
  EXPECT_EQ(lines_until_result("1"), expected);
}

TEST_F(IpcRelayTest, CancelOvertakesARunningRelay) {
  ipc_.send("s", "stream_request", stream_args("endless", "/endless"));
  std::optional<json> line;
  while ((line = ipc_.next()) && (*line)["channel"]["type"] != "chunk") {
  }
  ASSERT_TRUE(line) << "no chunk before the tool went quiet";
  ipc_.send("c", "cancel_request", {{"id", "endless"}});
  bool cancelled = false;
  bool relay_resolved = false;
  while (!(cancelled && relay_resolved)) {
    line = ipc_.next();
    ASSERT_TRUE(line);
    if ((*line)["id"] == "c") cancelled = (*line)["ok"] == nullptr;
    if ((*line)["id"] == "s" && line->contains("ok")) relay_resolved = (*line)["ok"] == nullptr;
    if (line->contains("channel")) {
      const json& type = (*line)["channel"]["type"];
      EXPECT_TRUE(type == "status" || type == "chunk") << *line;
    }
  }
}

TEST_F(IpcRelayTest, ApprovedCommandStepRunsInTheHomeFolder) {
  const json token = ipc_.call("approve_command", {{"command", "pwd"}});
  ASSERT_TRUE(token["ok"].is_string()) << token;
  const json result = ipc_.call("run_command_step", {{"command", "pwd"}, {"stdin", ""}, {"token", token["ok"]}});
  EXPECT_EQ(result["ok"], (json{{"stdout", home_.path().string() + "\n"}, {"stderr", ""}, {"code", 0}})) << result;
  const json refused = ipc_.call("run_command_step", {{"command", "pwd"}, {"stdin", ""}, {"token", token["ok"]}});
  EXPECT_EQ(refused["err"], "no matching approval — this command was not approved to run");
}

}  // namespace
}  // namespace quillet
