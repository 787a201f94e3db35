// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ipc_session.hpp"

#include "core/message_json.hpp"

namespace quillet {

namespace {

// Reports a call's messages under the id of the request that opened it.
class LineChannel final : public Channel {
 public:
  LineChannel(std::function<void(const Json&)> write, Json id) : write_(std::move(write)), id_(std::move(id)) {}
  bool send(const Json& message) override {
    write_(Json{{"id", id_}, {"channel", message}});
    return true;
  }

 private:
  std::function<void(const Json&)> write_;
  Json id_;
};

}  // namespace

void IpcSession::write(const Json& message) {
  const std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::lock_guard lock(out_mutex_);
  out_ << line << '\n' << std::flush;
}

void IpcSession::emit_to(std::string_view window_label, std::string_view name, const Json& payload) {
  write(Json{{"event", name}, {"window", window_label}, {"payload", payload}});
}

void IpcSession::handle_line(std::string_view line) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  auto parsed = parse_message(line);
  if (!parsed.ok()) {
    write(Json{{"id", nullptr}, {"err", "invalid request: " + parsed.error()}});
    return;
  }
  const Json& request = parsed.value();
  const Json id = request.is_object() && request.contains("id") ? request["id"] : Json(nullptr);
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    write(Json{{"id", id}, {"err", "invalid request: expected an object with a string `cmd`"}});
    return;
  }
  const Json args = request.contains("args") ? request["args"] : Json::object();
  const auto write_line = [this](const Json& message) { write(message); };
  const ChannelOpener open_channel = [&](const Json& placeholder) -> ChannelPtr {
    if (!placeholder.is_string()) return nullptr;
    return std::make_shared<LineChannel>(write_line, id);
  };
  dispatcher_.dispatch(request["cmd"].get<std::string>(), args, open_channel, [this, id](Outcome outcome) {
    write(outcome.ok ? Json{{"id", id}, {"ok", outcome.value}} : Json{{"id", id}, {"err", outcome.error}});
  });
}

}  // namespace quillet
