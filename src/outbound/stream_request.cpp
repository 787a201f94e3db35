// SPDX-License-Identifier: GPL-3.0-or-later
#include "outbound/stream_request.hpp"

#include "support/echo.hpp"

#include <stdexcept>

namespace quillet {

namespace {

const Json& require_key(const Json& json, const char* key) {
  const auto entry = json.find(key);
  if (entry == json.end()) throw std::invalid_argument(std::string("missing required key ") + key);
  return *entry;
}

std::string require_string(const Json& json, const char* key) {
  const Json& value = require_key(json, key);
  if (!value.is_string()) throw std::invalid_argument(std::string("expected a string for key ") + key);
  return value.get<std::string>();
}

std::vector<std::pair<std::string, std::string>> require_headers(const Json& json) {
  const Json& headers = require_key(json, "headers");
  if (!headers.is_object()) throw std::invalid_argument("expected an object for key headers");
  std::vector<std::pair<std::string, std::string>> result;
  result.reserve(headers.size());
  for (const auto& [name, value] : headers.items()) {
    if (!value.is_string()) throw std::invalid_argument("expected a string for header " + clip_echo(name));
    result.emplace_back(name, value.get<std::string>());
  }
  return result;
}

std::optional<std::string> optional_body(const Json& json) {
  const auto body = json.find("body");
  if (body == json.end() || body->is_null()) return std::nullopt;
  if (!body->is_string()) throw std::invalid_argument("expected a string or null for key body");
  return body->get<std::string>();
}

}  // namespace

StreamRequest parse_stream_request(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("expected an object");
  StreamRequest request;
  request.id = require_string(json, "id");
  request.url = require_string(json, "url");
  request.method = require_string(json, "method");
  request.headers = require_headers(json);
  request.body = optional_body(json);
  return request;
}

Json to_json(StreamEvent event) {
  switch (event.type) {
    case StreamEvent::Type::status:
      return Json{{"type", "status"}, {"code", event.code}};
    case StreamEvent::Type::chunk:
      return Json{{"type", "chunk"}, {"data", std::move(event.text)}};
    case StreamEvent::Type::done:
      return Json{{"type", "done"}};
    case StreamEvent::Type::error:
      return Json{{"type", "error"}, {"message", std::move(event.text)}};
  }
  return nullptr;
}

}  // namespace quillet
