// SPDX-License-Identifier: GPL-3.0-or-later
#include "event_recorder.hpp"
#include "outbound/http.hpp"
#include "relay_server.hpp"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace quillet {
namespace {

using namespace std::chrono_literals;
using test::chunk_list;
using test::chunk_text;
using test::event_types;
using test::EventRecorder;

const std::string kFffd = "\xEF\xBF\xBD";

class RelayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<test::RelayServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  static StreamRequest get(const std::string& path) { return {"req-1", server_->url(path), "GET", {}, std::nullopt}; }

  // Relays `request` to the end and returns every event.
  std::vector<Json> relay_all(const StreamRequest& request, const StreamRelay& relay) {
    EventRecorder recorder;
    relay.stream_to(request, CancellationToken(), recorder.sink());
    return recorder.events();
  }
  std::vector<Json> relay_all(const StreamRequest& request) { return relay_all(request, relay_); }

  static std::unique_ptr<test::RelayServer> server_;
  StreamRelay relay_{10s};
  StreamRelay short_deadline_relay_{500ms};
};

std::unique_ptr<test::RelayServer> RelayTest::server_;

using Types = std::vector<std::string>;

TEST_F(RelayTest, RelaysEachPieceAsItArrives) {
  const auto events = relay_all(get("/sse"));
  EXPECT_EQ(event_types(events), (Types{"status", "chunk", "chunk", "done"}));
  EXPECT_EQ(events[0]["code"], 200);
  EXPECT_EQ(chunk_list(events), (Types{"data: one\n\n", "data: two\n\n"}));
}

TEST_F(RelayTest, ErrorStatusIsRelayedWithItsBody) {
  const auto events = relay_all(get("/unauthorized"));
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), (Json{{"type", "status"}, {"code", 401}}));
  EXPECT_EQ(chunk_text(events), test::RelayServer::kUnauthorizedBody);
  EXPECT_EQ(events.back(), (Json{{"type", "done"}}));
}

struct BrokenBodyCase {
  const char* path;
  Types chunks;
};

TEST_F(RelayTest, NeverCutsACharacterAndReplacesBrokenOnesAsTheyArrive) {
  const std::vector<BrokenBodyCase> cases = {
      {"/split", {"a", "\xE2\x82\xAC" "b"}},
      {"/invalid-middle", {"ok " + kFffd, "more ", "text"}},
      {"/unfinished-end", {"end ", kFffd}},
  };
  for (const auto& c : cases) {
    const auto events = relay_all(get(c.path));
    EXPECT_EQ(chunk_list(events), c.chunks) << c.path;
    EXPECT_EQ(events.back()["type"], "done") << c.path;
  }
}

TEST_F(RelayTest, ABrokenByteEarlyInALargeBodyHoldsNothingBack) {
  const auto events = relay_all(get("/invalid-start-large"));
  EXPECT_EQ(chunk_text(events), kFffd + std::string(64 * 64 * 1024, 'a'));
  std::size_t largest = 0;
  for (const auto& event : events) {
    if (event["type"] == "chunk") largest = std::max(largest, event["data"].get<std::string>().size());
  }
  EXPECT_LE(largest, 256u * 1024) << "bytes in one chunk";
}

struct MethodCase {
  std::string method;
  std::optional<std::string> body;
  std::string sent_method;
};

TEST_F(RelayTest, OnlyExactGetSelectsGet) {
  const std::vector<MethodCase> cases = {
      {"GET", std::nullopt, "GET"},
      {"get", std::nullopt, "POST"},
      {"PUT", "x", "POST"},
      {"POST", R"({"text":"é"})", "POST"},
      {"POST", std::string(1'500'000, 'b'), "POST"},
  };
  for (const auto& c : cases) {
    StreamRequest request{"m", server_->url("/echo"), c.method, {}, c.body};
    const auto seen = Json::parse(chunk_text(relay_all(request)));
    EXPECT_EQ(seen["method"], c.sent_method) << c.method;
    EXPECT_EQ(seen["body"], c.body.value_or("")) << c.method;
  }
}

TEST_F(RelayTest, GetWithoutBodySendsNoBody) {
  const auto seen = Json::parse(chunk_text(relay_all(get("/echo"))));
  EXPECT_EQ(seen["body"], "");
  EXPECT_FALSE(seen["headers"].contains("content-length"));
  EXPECT_FALSE(seen["headers"].contains("content-type"));
}

TEST_F(RelayTest, SendsHeadersAsGivenAndNothingOfItsOwnAboutTheBody) {
  test::RawRequestCapture capture;
  const std::string large_body(1'500'000, 'x');  // large enough for a client to want "Expect: 100-continue"
  relay_all({"h",
             test::loopback_url(capture.port(), "/v1/messages"),
             "POST",
             {{"Authorization", "Bearer sk-test"}, {"X-Empty", ""}, {"anthropic-version", "2023-06-01"}},
             large_body});
  const std::string head = capture.head();
  EXPECT_TRUE(head.starts_with("POST /v1/messages HTTP/1.1\r\n")) << head;
  for (const char* line : {"\r\nAuthorization: Bearer sk-test\r\n", "\r\nX-Empty:\r\n",
                           "\r\nanthropic-version: 2023-06-01\r\n", "\r\nContent-Length: 1500000\r\n"}) {
    EXPECT_NE(head.find(line), std::string::npos) << line << " missing from\n" << head;
  }
  EXPECT_EQ(head.find("Content-Type"), std::string::npos) << head;
  EXPECT_EQ(head.find("Expect"), std::string::npos) << head;
}

TEST_F(RelayTest, RefusesWhatItMustNotSendWithOneErrorAndNoTraffic) {
  struct Case {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string message;
  };
  const std::string unreached = server_->url("/unreached");
  const std::vector<Case> cases = {
      {"HTTP" + unreached.substr(4), {}, "invalid scheme"},
      {"ftp" + unreached.substr(4), {}, "invalid scheme"},
      {"file:///etc/passwd", {}, "invalid scheme"},
      {"", {}, "invalid scheme"},
      {unreached, {{"X-Test", "a\r\nInjected: yes"}}, "invalid header value for X-Test"},
      {unreached, {{"Bad Name", "v"}}, "invalid header name: Bad Name"},
      {unreached, {{"", "v"}}, "invalid header name: "},
  };
  for (const auto& c : cases) {
    const auto events = relay_all({"x", c.url, "GET", c.headers, std::nullopt});
    EXPECT_EQ(events, (std::vector<Json>{{{"type", "error"}, {"message", c.message}}})) << c.url;
  }
  EXPECT_EQ(server_->unreached_hits(), 0);
}

TEST_F(RelayTest, TransportFailuresEndWithTheClientsDescription) {
  test::SilentListener silent;
  const std::vector<std::string> urls = {
      test::loopback_url(test::refused_port(), "/"),  // refused
      test::loopback_url(silent.port(), "/"),         // no answer before the deadline
  };
  for (const auto& url : urls) {
    const auto events = relay_all({"x", url, "GET", {}, std::nullopt}, short_deadline_relay_);
    ASSERT_EQ(event_types(events), (Types{"error"})) << url;
    EXPECT_FALSE(events[0]["message"].get<std::string>().empty()) << url;
  }
}

TEST_F(RelayTest, DeadlineCountsTheWholeBody) {
  const auto events = relay_all(get("/endless"), short_deadline_relay_);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["type"], "status");
  EXPECT_EQ(events[1]["type"], "chunk");
  EXPECT_EQ(events.back()["type"], "error");
  EXPECT_NE(events.back()["message"].get<std::string>().find("timed out"), std::string::npos)
      << events.back()["message"];
}

TEST_F(RelayTest, NothingIsSentOnceTheTokenFires) {
  CancellationToken token;
  EventRecorder recorder;
  relay_.stream_to(get("/endless"), token, [&](StreamEvent event) {
    const bool is_chunk = event.type == StreamEvent::Type::chunk;
    recorder.record(to_json(std::move(event)));
    if (is_chunk) token.trigger();
  });
  EXPECT_EQ(event_types(recorder.events()), (Types{"status", "chunk"}));
}

TEST_F(RelayTest, CancelWhileWaitingForHeadersEndsSilently) {
  test::SilentListener silent;
  CancellationToken token;
  EventRecorder recorder;
  std::thread relay([&] { relay_.stream_to({"x", test::loopback_url(silent.port(), "/"), "GET", {}, std::nullopt},
                                           token, recorder.sink()); });
  std::this_thread::sleep_for(50ms);
  token.trigger();
  relay.join();  // a relay that missed the signal would run to its 10 s deadline and report an error
  EXPECT_EQ(recorder.count(), 0u);
}

TEST_F(RelayTest, CancelRequestSilencesTheRelayUnderThatId) {
  auto channel = std::make_shared<test::RecordingChannel>();
  StreamRequest request = get("/endless");
  request.id = "to-cancel";
  std::thread relay([&] { relay_.stream_request(request, channel); });
  ASSERT_TRUE(channel->recorder.wait_for_type("chunk"));
  EXPECT_EQ(relay_.registry().size(), 1u);
  relay_.cancel_request("unknown-id");
  EXPECT_EQ(relay_.registry().size(), 1u);
  relay_.cancel_request("to-cancel");
  relay.join();
  const auto types = event_types(channel->recorder.events());
  EXPECT_EQ(std::count(types.begin(), types.end(), "done") + std::count(types.begin(), types.end(), "error"), 0);
  EXPECT_EQ(relay_.registry().size(), 0u);
}

// A page that takes messages in more slowly than the network brings them: what it has not
// taken in yet is its backlog.
class SlowPageChannel final : public Channel {
 public:
  SlowPageChannel() : reader_([this] { take_in(); }) {}
  ~SlowPageChannel() override {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    arrived_.notify_all();
    reader_.join();
  }
  bool send(const Json& message) override {
    const std::size_t size = message.dump().size();
    std::lock_guard lock(mutex_);
    queue_.push_back({size, message.value("type", "") == "chunk" ? message["data"].get<std::string>().size() : 0});
    backlog_ += size;
    largest_backlog_ = std::max(largest_backlog_, backlog_);
    arrived_.notify_all();
    return true;
  }
  std::size_t backlog() const override {
    std::lock_guard lock(mutex_);
    return backlog_;
  }
  std::size_t largest_backlog() const {
    std::lock_guard lock(mutex_);
    return largest_backlog_;
  }
  std::size_t body_bytes() const {
    std::lock_guard lock(mutex_);
    return body_bytes_;
  }

 private:
  struct Message {
    std::size_t size;
    std::size_t body;
  };
  void take_in() {
    std::unique_lock lock(mutex_);
    while (true) {
      arrived_.wait(lock, [this] { return closed_ || !queue_.empty(); });
      if (queue_.empty()) return;
      const Message message = queue_.front();
      queue_.pop_front();
      lock.unlock();
      std::this_thread::sleep_for(200us);
      lock.lock();
      backlog_ -= message.size;
      body_bytes_ += message.body;
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Message> queue_;
  std::size_t backlog_ = 0;
  std::size_t largest_backlog_ = 0;
  std::size_t body_bytes_ = 0;
  bool closed_ = false;
  std::thread reader_;
};

TEST_F(RelayTest, AReceiverThatFallsBehindHoldsTheResponseBackInsteadOfQueueingIt) {
  auto channel = std::make_shared<SlowPageChannel>();
  StreamRelay relay(120s);
  relay.stream_request(get("/large"), channel);
  // Every byte arrives, and what waits for the receiver stays near the limit: one read of the
  // network (curl's buffer) may land on top of it.
  while (channel->backlog() > 0) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(channel->body_bytes(), test::RelayServer::kLargeBytes);
  EXPECT_LE(channel->largest_backlog(), kRelayBacklogLimit + 2 * CURL_MAX_WRITE_SIZE);
}

TEST_F(RelayTest, AVanishedPageDoesNotStopTheRelay) {
  auto channel = std::make_shared<test::RecordingChannel>(/*page_gone=*/true);
  relay_.stream_request(get("/sse"), channel);
  EXPECT_EQ(event_types(channel->recorder.events()), (Types{"status", "chunk", "chunk", "done"}));
  EXPECT_EQ(relay_.registry().size(), 0u);
}

TEST_F(RelayTest, HundredConcurrentRelaysEachGetTheirWholeResponse) {
  constexpr int kRelays = 100;
  std::vector<EventRecorder> recorders(kRelays);
  std::vector<std::thread> relays;
  for (int i = 0; i < kRelays; ++i) {
    relays.emplace_back([&, i] { relay_.stream_to(get("/sse"), CancellationToken(), recorders[i].sink()); });
  }
  for (auto& relay : relays) relay.join();
  for (int i = 0; i < kRelays; ++i) {
    const auto events = recorders[i].events();
    ASSERT_GE(events.size(), 3u) << i;
    EXPECT_EQ(events.front(), (Json{{"type", "status"}, {"code", 200}})) << i;
    EXPECT_EQ(chunk_text(events), "data: one\n\ndata: two\n\n") << i;
    EXPECT_EQ(events.back()["type"], "done") << i;
  }
}

TEST(CancellationRegistry, TheLatestRequestOwnsAnId) {
  CancellationRegistry registry;
  const CancellationToken first = registry.register_request("same");
  const CancellationToken second = registry.register_request("same");
  EXPECT_EQ(registry.size(), 1u);
  registry.finish("same", first);  // the replaced request ends: the newer one stays cancellable
  EXPECT_EQ(registry.size(), 1u);
  registry.cancel("same");
  EXPECT_FALSE(first.triggered());
  EXPECT_TRUE(second.triggered());
  EXPECT_EQ(registry.size(), 0u);
  registry.cancel("never-registered");
  EXPECT_EQ(registry.size(), 0u);
}

TEST(CancellationToken, WakesItsWaiterWhenTriggeredBeforeOrAfterSubscribing) {
  CancellationToken token;
  int wakes = 0;
  {
    const auto guard = token.on_trigger([&] { ++wakes; });
    const CancellationToken copy = token;
    copy.trigger();
  }
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(token.triggered());
  const auto late = token.on_trigger([&] { ++wakes; });
  EXPECT_EQ(wakes, 2);
}

}  // namespace
}  // namespace quillet
