// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/dispatcher.hpp"
#include "core/events.hpp"

#include <mutex>
#include <ostream>
#include <string_view>

namespace quillet {

// The line protocol of the headless tool: one JSON request per input line
// ({"id":…,"cmd":…,"args":{…}}), one JSON line per result, error, channel message and event.
class IpcSession final : public EventSink {
 public:
  IpcSession(Dispatcher& dispatcher, std::ostream& out) : dispatcher_(dispatcher), out_(out) {}

  void handle_line(std::string_view line);
  void emit_to(std::string_view window_label, std::string_view name, const Json& payload) override;

 private:
  void write(const Json& message);

  Dispatcher& dispatcher_;
  std::ostream& out_;
  std::mutex out_mutex_;
};

}  // namespace quillet
