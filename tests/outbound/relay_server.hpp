// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "local_http_server.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace quillet::test {

// The loopback server the relay tests talk to; one for the whole suite.
class RelayServer {
 public:
  static constexpr std::chrono::milliseconds kGap{30};
  static constexpr const char* kUnauthorizedBody = R"({"error":{"message":"Incorrect API key provided"}})";

  RelayServer() : http_(160) {
    auto& server = http_.server();
    // Requests that must never leave the relay are addressed here.
    const auto unreached = [this](const httplib::Request&, httplib::Response&) { ++unreached_hits_; };
    server.Get("/unreached", unreached);
    server.Post("/unreached", unreached);
    server.Get("/sse", [this](const httplib::Request&, httplib::Response& response) {
      http_.serve_pieces(response, {"data: one\n\n", "data: two\n\n"}, kGap, "text/event-stream");
    });
    server.Get("/unauthorized", [](const httplib::Request&, httplib::Response& response) {
      response.status = 401;
      response.set_content(kUnauthorizedBody, "application/json");
    });
    server.Get("/split", [this](const httplib::Request&, httplib::Response& response) {
      http_.serve_pieces(response, {"a\xE2", "\x82\xAC" "b"}, kGap);
    });
    server.Get("/invalid-middle", [this](const httplib::Request&, httplib::Response& response) {
      http_.serve_pieces(response, {"ok \xFF", "more ", "text"}, kGap);
    });
    server.Get("/invalid-start-large", [this](const httplib::Request&, httplib::Response& response) {
      std::vector<std::string> pieces = {"\xFF"};
      pieces.resize(65, std::string(64 * 1024, 'a'));
      http_.serve_pieces(response, std::move(pieces), std::chrono::milliseconds(0));
    });
    server.Get("/unfinished-end", [this](const httplib::Request&, httplib::Response& response) {
      http_.serve_pieces(response, {"end \xE2\x82"}, kGap);
    });
    server.Get("/endless", [this](const httplib::Request&, httplib::Response& response) { serve_endless(response); });
    server.Get("/large", [this](const httplib::Request&, httplib::Response& response) { serve_large(response); });
    const auto echo = [](const httplib::Request& request, httplib::Response& response) {
      nlohmann::json seen = {{"method", request.method}, {"body", request.body}};
      for (const auto& [name, value] : request.headers) seen["headers"][to_lower(name)] = value;
      response.set_content(seen.dump(), "application/json");
    };
    server.Get("/echo", echo);
    server.Post("/echo", echo);
    http_.start();
  }

  std::string url(std::string_view path) const { return http_.url(path); }
  int unreached_hits() const { return unreached_hits_; }

 private:
  static std::string to_lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  // "tick" lines every few milliseconds until the client goes or the server stops.
  void serve_endless(httplib::Response& response) {
    response.set_chunked_content_provider("text/event-stream", [this](std::size_t, httplib::DataSink& sink) {
      while (!http_.stopping()) {
        if (!sink.write("data: tick\n\n", 12)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return false;
    });
  }

  // kLargeBytes of "x" as fast as the client takes them.
  void serve_large(httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [this](std::size_t offset, httplib::DataSink& sink) {
      static const std::string block(64 * 1024, 'x');
      const std::size_t length = std::min(block.size(), kLargeBytes - offset);
      if (http_.stopping() || !sink.write(block.data(), length)) return false;
      if (offset + length == kLargeBytes) sink.done();
      return true;
    });
  }

 public:
  static constexpr std::size_t kLargeBytes = 32 * 1024 * 1024;

 private:
  LocalHttpServer http_;
  std::atomic<int> unreached_hits_{0};
};

}  // namespace quillet::test
