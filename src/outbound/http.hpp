// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/channel.hpp"
#include "outbound/cancellation.hpp"
#include "outbound/stream_request.hpp"

#include <chrono>

namespace quillet {

inline constexpr std::chrono::milliseconds kRelayTimeout{60'000};

// Sends the pages' HTTP requests and relays the responses as they arrive.
// One HTTP client per request; nothing is shared between requests but the registry.
class StreamRelay {
 public:
  StreamRelay() : StreamRelay(kRelayTimeout) {}
  // `total_timeout` runs from the start of a request to the end of its response body.
  explicit StreamRelay(std::chrono::milliseconds total_timeout);
  ~StreamRelay();
  StreamRelay(const StreamRelay&) = delete;
  StreamRelay& operator=(const StreamRelay&) = delete;

  // Sends `request` and hands each event to `sink`; returns when the relay has finished.
  // A triggered `cancel` ends it without another event.
  void stream_to(const StreamRequest& request, const CancellationToken& cancel, const StreamEventSink& sink) const;

  // `stream_to` under the request's id in the registry, with events sent on `on_event`.
  // A failed send (the page went away) is ignored.
  void stream_request(const StreamRequest& request, const ChannelPtr& on_event);

  // Silences and ends the relay running under `id`; an unknown id is ignored.
  void cancel_request(const std::string& id);

  const CancellationRegistry& registry() const { return registry_; }

 private:
  std::chrono::milliseconds total_timeout_;
  CancellationRegistry registry_;
};

}  // namespace quillet
