// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/web/page_bridge.hpp"
#include "platform/linux/web/page_scheme.hpp"
#include "platform/linux/web/web_window.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace quillet::testing {

// One real page of the app in a WebKit view, answered by a PageBridge, for tests and benchmarks
// that need the browser side of the bridge. Needs a display (run inside e2e/session.sh).
class PageHarness {
 public:
  PageHarness(Dispatcher& dispatcher, linux_backend::ShellServices& shell, const WindowSpec& spec = kPanelWindow)
      : bridge_(dispatcher, shell, [this](const linux_backend::PageTargetPtr&) { return window_.get(); }) {
    static const bool scheme_registered = [] {
      linux_backend::register_page_scheme(webkit_web_context_get_default());
      return true;
    }();
    (void)scheme_registered;
    window_ = std::make_unique<linux_backend::WebWindow>(
        spec, linux_backend::PageProcess{webkit_web_context_get_default(), nullptr},
        [this](const std::string& text, const linux_backend::PageTargetPtr& page,
               std::function<void(std::string)> settle) { bridge_.handle(text, page, std::move(settle)); },
        [](linux_backend::WebWindow&) {});
    g_signal_connect(window_->view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_FINISHED) static_cast<PageHarness*>(data)->loaded_ = true;
                     }),
                     this);
  }

  bool wait_loaded(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return spin_until([this] { return loaded_; }, timeout);
  }

  // Runs the body of an async JavaScript function in the page; its result as text.
  std::optional<std::string> run(const std::string& body, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    struct Pending {
      bool finished = false;
      std::optional<std::string> result;
    } pending;
    webkit_web_view_call_async_javascript_function(
        window_->view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Pending*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                 &error);
          if (error) {
            std::fprintf(stderr, "page script failed: %s\n", error->message);
            g_error_free(error);
          }
          if (value) {
            char* text = jsc_value_to_string(value);
            out->result = text;
            g_free(text);
            g_object_unref(value);
          }
          out->finished = true;
        },
        &pending);
    spin_until([&] { return pending.finished; }, timeout);
    return pending.result;
  }

  linux_backend::WebWindow& window() { return *window_; }

  template <typename Condition>
  static bool spin_until(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A ticking source bounds each blocking iteration, so the deadline is noticed.
    const guint tick = g_timeout_add(10, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
    while (!condition() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return condition();
  }

 private:
  linux_backend::PageBridge bridge_;
  std::unique_ptr<linux_backend::WebWindow> window_;
  bool loaded_ = false;
};

}  // namespace quillet::testing
