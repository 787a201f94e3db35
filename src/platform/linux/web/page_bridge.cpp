// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/web/page_bridge.hpp"

#include "core/message_json.hpp"

namespace quillet::linux_backend {

namespace {

// A channel placeholder from the page is {"__quilletChannel": <number>}; messages carry
// sequence numbers so the page can restore their order.
class PageChannel final : public Channel {
 public:
  PageChannel(PageTargetPtr page, std::uint64_t id) : page_(std::move(page)), id_(id) {}
  bool send(const Json& message) override {
    return page_->deliver(Json{{"type", "channel"}, {"channel", id_}, {"seq", seq_++}, {"message", message}});
  }
  std::size_t backlog() const override { return page_->backlog(); }

 private:
  PageTargetPtr page_;
  std::uint64_t id_;
  std::uint64_t seq_ = 0;
};

std::string reply_text(const Outcome& outcome) {
  const Json reply = outcome.ok ? Json{{"ok", outcome.value}} : Json{{"err", outcome.error}};
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void PageBridge::handle(const std::string& text, const PageTargetPtr& page, std::function<void(std::string)> settle) {
  auto done = [settle = std::move(settle)](Outcome outcome) { settle(reply_text(outcome)); };
  const auto parsed = parse_message(text);
  if (!parsed.ok()) return done(Outcome::failure("the page sent a message the core cannot read: " + parsed.error()));
  const Json& message = parsed.value();
  const auto kind = message.is_object() ? message.find("kind") : message.end();
  const bool known_kind = kind != message.end() && (*kind == "invoke" || *kind == "service");
  if (!known_kind || !message.contains("name") || !message["name"].is_string()) {
    return done(Outcome::failure("the page sent a message the core does not understand"));
  }
  const std::string name = message["name"].get<std::string>();
  const Json args = message.contains("args") ? message["args"] : Json::object();
  const ChannelOpener open_channel = [&page](const Json& placeholder) -> ChannelPtr {
    if (!placeholder.is_object() || !placeholder.contains("__quilletChannel")) return nullptr;
    const Json& id = placeholder["__quilletChannel"];
    if (!id.is_number_unsigned()) return nullptr;
    return std::make_shared<PageChannel>(page, id.get<std::uint64_t>());
  };
  if (*kind == "service") return shell_.handle(name, args, window_of_(page), open_channel, std::move(done));
  dispatcher_.dispatch(name, args, open_channel, std::move(done));
}

}  // namespace quillet::linux_backend
