#pragma once

#include "core/outcome.hpp"
#include "platform/linux/web_window.hpp"

#include <functional>
#include <string_view>

namespace quillet::linux_backend {

// The window shell's own services for pages: window size and close, clipboard, URL opener,
// launch at login, version, restart, and events between pages.
class ShellServices {
 public:
  using Done = std::function<void(Outcome)>;
  using Broadcast = std::function<void(std::string_view name, const Json& payload)>;

  explicit ShellServices(Broadcast broadcast) : broadcast_(std::move(broadcast)) {}

  // `window` is the caller's window, or nullptr when it has already closed.
  void handle(std::string_view op, const Json& args, WebWindow* window, Done done);

 private:
  Broadcast broadcast_;
};

}  // namespace quillet::linux_backend
