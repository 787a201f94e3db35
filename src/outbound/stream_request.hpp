// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/outcome.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillet {

// An HTTP request a page asks the core to send for it.
struct StreamRequest {
  std::string id;      // the caller's key for cancelling it
  std::string url;
  std::string method;  // exactly "GET" selects GET; anything else POST
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

// Reads a request from its JSON form; throws std::invalid_argument naming the offending key.
StreamRequest parse_stream_request(const Json& json);

// One step of a relayed response, in the order: status, chunks, then done or error.
struct StreamEvent {
  enum class Type { status, chunk, done, error };

  Type type;
  std::uint16_t code = 0;  // status
  std::string text;        // chunk data or error message

  static StreamEvent status(std::uint16_t code) { return {Type::status, code, {}}; }
  static StreamEvent chunk(std::string data) { return {Type::chunk, 0, std::move(data)}; }
  static StreamEvent done() { return {Type::done, 0, {}}; }
  static StreamEvent error(std::string message) { return {Type::error, 0, std::move(message)}; }
};

// The message sent to the page: {"type":"status","code":…}, {"type":"chunk","data":…},
// {"type":"done"} or {"type":"error","message":…}.
Json to_json(StreamEvent event);

using StreamEventSink = std::function<void(StreamEvent)>;

}  // namespace quillet
