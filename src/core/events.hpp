// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/outcome.hpp"

#include <string_view>

namespace quillet {

// Named events addressed to one window by its label. Safe to call from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit_to(std::string_view window_label, std::string_view name, const Json& payload) = 0;
};

}  // namespace quillet
