// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/outcome.hpp"

#include <cstddef>
#include <memory>

namespace quillet {

// A stream of messages from the core to the caller of one command.
// Implementations number the messages so the receiver can restore their order.
class Channel {
 public:
  virtual ~Channel() = default;
  // Returns false when the receiver has gone away; callers ignore that and carry on.
  virtual bool send(const Json& message) = 0;
  // Bytes sent that the receiver has not taken in yet. A sender of a long stream waits while
  // this is large rather than let it grow; receivers that take messages at once answer 0.
  virtual std::size_t backlog() const { return 0; }
};

using ChannelPtr = std::shared_ptr<Channel>;

}  // namespace quillet
