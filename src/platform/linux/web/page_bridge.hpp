// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/dispatcher.hpp"
#include "platform/linux/services/shell_services.hpp"
#include "platform/linux/web/web_window.hpp"

#include <functional>
#include <string>

namespace quillet::linux_backend {

// Answers the messages a page posts: commands go to the dispatcher, shell services to the
// shell. Replies are JSON text: {"ok": value} or {"err": message}.
class PageBridge {
 public:
  using WindowLookup = std::function<WebWindow*(const PageTargetPtr&)>;

  PageBridge(Dispatcher& dispatcher, ShellServices& shell, WindowLookup window_of)
      : dispatcher_(dispatcher), shell_(shell), window_of_(std::move(window_of)) {}

  void handle(const std::string& text, const PageTargetPtr& page, std::function<void(std::string)> settle);

 private:
  Dispatcher& dispatcher_;
  ShellServices& shell_;
  WindowLookup window_of_;
};

}  // namespace quillet::linux_backend
