// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/channel.hpp"
#include "outbound/cancellation.hpp"
#include "outbound/stream_request.hpp"

#include <chrono>
#include <cstddef>
#include <functional>

namespace quillet {

inline constexpr std::chrono::milliseconds kRelayTimeout{60'000};
// While a receiver holds more than this of a response not yet taken in, the relay stops
// reading the response: the server's data waits in the network, not in Quillet.
inline constexpr std::size_t kRelayBacklogLimit = 256 * 1024;

// Whether the receiver of a relay's events is behind; the relay reads on once it is not.
using ReceiverBehind = std::function<bool()>;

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
  void stream_to(const StreamRequest& request, const CancellationToken& cancel, const StreamEventSink& sink,
                 const ReceiverBehind& behind = {}) const;

  // `stream_to` under the request's id in the registry, with events sent on `on_event`, read
  // no faster than `on_event` takes them in. A failed send (the page went away) is ignored.
  void stream_request(const StreamRequest& request, const ChannelPtr& on_event);

  // Silences and ends the relay running under `id`; an unknown id is ignored.
  void cancel_request(const std::string& id);

  const CancellationRegistry& registry() const { return registry_; }

 private:
  std::chrono::milliseconds total_timeout_;
  CancellationRegistry registry_;
};

}  // namespace quillet
