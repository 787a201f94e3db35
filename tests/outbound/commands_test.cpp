// SPDX-License-Identifier: GPL-3.0-or-later
#include "event_recorder.hpp"
#include "outbound/commands.hpp"
#include "process_probe.hpp"
#include "relay_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>

namespace quillet {
namespace {

using namespace std::chrono_literals;
using test::event_types;
using test::RecordingChannel;

class OutboundCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<test::RelayServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  OutboundCommandsTest() { register_outbound_commands(dispatcher_, services_); }

  // Starts a call; the future settles with its outcome. A channel argument is any string,
  // opened as a RecordingChannel kept under that string.
  std::future<Outcome> start(const std::string& name, const Json& args) {
    auto result = std::make_shared<std::promise<Outcome>>();
    auto future = result->get_future();
    const ChannelOpener opener = [this](const Json& placeholder) -> ChannelPtr {
      if (!placeholder.is_string()) return nullptr;
      std::lock_guard lock(channels_mutex_);
      auto& channel = channels_[placeholder.get<std::string>()];
      channel = std::make_shared<RecordingChannel>();
      return channel;
    };
    dispatcher_.dispatch(name, args, opener, [result](Outcome outcome) { result->set_value(std::move(outcome)); });
    return future;
  }

  Outcome call(const std::string& name, const Json& args) { return start(name, args).get(); }

  std::shared_ptr<RecordingChannel> channel(const std::string& name) {
    std::lock_guard lock(channels_mutex_);
    return channels_.count(name) ? channels_[name] : nullptr;
  }

  static Json stream_args(const std::string& id, const std::string& path, const std::string& channel) {
    return {{"req", {{"id", id}, {"url", server_->url(path)}, {"method", "GET"}, {"headers", Json::object()}}},
            {"onEvent", channel}};
  }

  static std::unique_ptr<test::RelayServer> server_;
  OutboundServices services_{StreamRelay(10s), ApprovalRegistry(), CommandRunner()};
  TaskRunner runner_;
  Dispatcher dispatcher_{runner_};
  std::mutex channels_mutex_;
  std::map<std::string, std::shared_ptr<RecordingChannel>> channels_;
};

std::unique_ptr<test::RelayServer> OutboundCommandsTest::server_;

TEST_F(OutboundCommandsTest, StreamRequestResolvesNullAfterItsLastEvent) {
  const Outcome outcome = call("stream_request", stream_args("a", "/sse", "ch"));
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.value, nullptr);
  EXPECT_EQ(event_types(channel("ch")->recorder.events()),
            (std::vector<std::string>{"status", "chunk", "chunk", "done"}));
  EXPECT_EQ(services_.relay.registry().size(), 0u);
}

TEST_F(OutboundCommandsTest, MalformedRequestsFailBeforeAnythingIsSent) {
  const Json valid = stream_args("a", "/unreached", "ch")["req"];
  const auto with = [&](const char* key, Json value) {
    Json req = valid;
    req[key] = std::move(value);
    return req;
  };
  const auto without = [&](const char* key) {
    Json req = valid;
    req.erase(key);
    return req;
  };
  const std::vector<std::pair<Json, std::string>> cases = {
      {without("id"), "missing required key id"},
      {without("url"), "missing required key url"},
      {without("method"), "missing required key method"},
      {without("headers"), "missing required key headers"},
      {with("id", 7), "expected a string for key id"},
      {with("url", nullptr), "expected a string for key url"},
      {with("headers", Json::array()), "expected an object for key headers"},
      {with("headers", {{"X-Count", 3}}), "expected a string for header X-Count"},
      {with("body", 5), "expected a string or null for key body"},
      {"not an object", "expected an object for key req"},
  };
  for (const auto& [req, detail] : cases) {
    const Outcome outcome = call("stream_request", {{"req", req}, {"onEvent", "ch"}});
    ASSERT_FALSE(outcome.ok) << req;
    EXPECT_NE(outcome.error.find("`req`"), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find("`stream_request`"), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find(detail), std::string::npos) << outcome.error;
  }
  const Outcome no_channel = call("stream_request", {{"req", valid}});
  ASSERT_FALSE(no_channel.ok);
  EXPECT_NE(no_channel.error.find("`onEvent`"), std::string::npos) << no_channel.error;
  EXPECT_EQ(channel("ch"), nullptr) << "no channel may be opened for a refused call";
  EXPECT_EQ(server_->unreached_hits(), 0);
}

TEST_F(OutboundCommandsTest, AbsentOrNullBodyIsNoBody) {
  Json args = stream_args("a", "/echo", "ch");
  args["req"]["body"] = nullptr;
  ASSERT_TRUE(call("stream_request", args).ok);
  const Json seen = Json::parse(test::chunk_text(channel("ch")->recorder.events()));
  EXPECT_EQ(seen["method"], "GET");
  EXPECT_EQ(seen["body"], "");
}

// A hundred relays cancelled mid-stream: none sends anything once its cancel has returned
// (beyond a send already under way), none ends with done or error, and nothing is left over.
TEST_F(OutboundCommandsTest, CancelStormLeavesSilenceAndNoLeftovers) {
  constexpr int kRelays = 100;
  // The server starts its worker pool only once it serves; count threads after that.
  start("stream_request", stream_args("warm-up", "/unauthorized", "warm-up")).get();
  const std::size_t threads_before = test::threads_of_this_process();
  const std::size_t descriptors_before = test::open_descriptors();
  std::vector<std::future<Outcome>> relays;
  for (int i = 0; i < kRelays; ++i) {
    const std::string id = "storm-" + std::to_string(i);
    relays.push_back(start("stream_request", stream_args(id, "/endless", id)));
  }
  for (int i = 0; i < kRelays; ++i) {
    ASSERT_TRUE(channel("storm-" + std::to_string(i))->recorder.wait_for_type("chunk")) << i;
  }
  std::vector<std::size_t> sent_at_cancel(kRelays);
  for (int i = 0; i < kRelays; ++i) {
    const std::string id = "storm-" + std::to_string(i);
    ASSERT_TRUE(call("cancel_request", {{"id", id}}).ok);
    sent_at_cancel[i] = channel(id)->recorder.count();
  }
  for (auto& relay : relays) {
    const Outcome outcome = relay.get();
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.value, nullptr);
  }
  for (int i = 0; i < kRelays; ++i) {
    const auto events = channel("storm-" + std::to_string(i))->recorder.events();
    EXPECT_LE(events.size(), sent_at_cancel[i] + 1) << i;
    for (const auto& type : event_types(events)) EXPECT_TRUE(type == "status" || type == "chunk") << i << ": " << type;
  }
  EXPECT_EQ(services_.relay.registry().size(), 0u);
  // The server closes its side of each connection when its next write fails.
  // Generous bounds: on a loaded machine the server's threads notice the closed sockets late.
  EXPECT_TRUE(test::eventually([&] { return test::threads_of_this_process() <= threads_before; },
                               std::chrono::seconds(60)))
      << test::threads_of_this_process() << " threads, " << threads_before << " before";
  EXPECT_TRUE(test::eventually([&] { return test::open_descriptors() <= descriptors_before; },
                               std::chrono::seconds(60)))
      << test::open_descriptors() << " descriptors, " << descriptors_before << " before";
}

TEST_F(OutboundCommandsTest, ApprovedCommandStepRoundTrip) {
  const std::string command = "tr a-z A-Z";
  const Outcome token = call("approve_command", {{"command", command}});
  ASSERT_TRUE(token.ok);
  ASSERT_TRUE(token.value.is_string());
  const Outcome result = call("run_command_step", {{"command", command}, {"stdin", "quiet"}, {"token", token.value}});
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.value, (Json{{"stdout", "QUIET"}, {"stderr", ""}, {"code", 0}}));
  const Outcome again = call("run_command_step", {{"command", command}, {"stdin", "quiet"}, {"token", token.value}});
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(again.error, kNoMatchingApproval);
  const Outcome missing = call("run_command_step", {{"command", command}, {"stdin", ""}});
  ASSERT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("`token`"), std::string::npos) << missing.error;
}

}  // namespace
}  // namespace quillet
