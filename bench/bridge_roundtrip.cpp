// Page -> core -> page round trip of a synchronous command in the real web view.
// Run inside a desktop session: e2e/session.sh build/bin/bench_bridge_roundtrip
#include "core/commands.hpp"
#include "platform/linux/libsecret_store.hpp"
#include "platform/linux/page_scheme.hpp"
#include "platform/linux/web_window.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

using namespace quillet;

class NoDesktop final : public Desktop {
 public:
  void panel_hide() override {}
  void open_aux_window(std::string_view) override {}
  Status set_hotkey(const std::string&) override { return Status::failure("no hotkeys here"); }
};

constexpr const char* kMeasure = R"JS(
  const handler = window.webkit.messageHandlers.quillet;
  const message = JSON.stringify({ kind: 'invoke', name: 'update_dismissed', args: {} });
  for (let i = 0; i < 100; i++) await handler.postMessage(message);
  // performance.now() is coarse in the web view, so each sample is the mean of a batch.
  const samples = [];
  for (let b = 0; b < calls / batch; b++) {
    const start = performance.now();
    for (let i = 0; i < batch; i++) await handler.postMessage(message);
    samples.push((performance.now() - start) / batch);
  }
  return JSON.stringify(samples);
)JS";

void report(const std::string& json_samples) {
  auto samples = nlohmann::json::parse(json_samples).get<std::vector<double>>();
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[static_cast<std::size_t>(q * (samples.size() - 1))]; };
  std::printf("round trip, %zu batches of 20 calls (per-call means): median %.3f ms, p99 %.3f ms, max %.3f ms\n",
              samples.size(), at(0.5), at(0.99), samples.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "needs a display: run inside e2e/session.sh\n");
    return 1;
  }
  linux_backend::register_page_scheme(webkit_web_context_get_default());
  linux_backend::LibsecretStore secrets;
  NoDesktop desktop;
  UpdateFlags flags;
  CommandServices services{secrets, desktop, flags};
  TaskRunner runner;
  Dispatcher dispatcher(runner);
  register_commands(dispatcher, services);

  auto on_message = [&](const std::string& text, const linux_backend::PageTargetPtr&,
                        std::function<void(std::string)> settle) {
    const auto message = nlohmann::json::parse(text);
    dispatcher.dispatch(message["name"].get<std::string>(), message["args"], nullptr, [&](Outcome outcome) {
      settle(nlohmann::json{{"ok", outcome.value}}.dump());
    });
  };
  linux_backend::WebWindow window(kPanelWindow, nullptr, on_message, [](linux_backend::WebWindow&) {});
  g_signal_connect(window.view(), "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     webkit_web_view_call_async_javascript_function(
                         view, kMeasure, -1, g_variant_new_parsed("{'calls': <2000>, 'batch': <20>}"), nullptr, nullptr, nullptr,
                         [](GObject* source, GAsyncResult* result, gpointer) {
                           GError* error = nullptr;
                           JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                               WEBKIT_WEB_VIEW(source), result, &error);
                           if (value) {
                             char* text = jsc_value_to_string(value);
                             report(text);
                             g_free(text);
                           } else {
                             std::fprintf(stderr, "measurement failed: %s\n", error->message);
                           }
                           gtk_main_quit();
                         },
                         nullptr);
                   }),
                   nullptr);
  gtk_main();
  runner.join_all();
  return 0;
}
