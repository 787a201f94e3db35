// SPDX-License-Identifier: GPL-3.0-or-later
// Page -> core -> page round trip of a synchronous command in the real web view.
// Run inside a desktop session: e2e/session.sh build/bin/bench_bridge_roundtrip
#include "command_doubles.hpp"
#include "core/commands.hpp"
#include "page_harness.hpp"
#include "platform/linux/services/libsecret_store.hpp"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

using namespace quillet;

// performance.now() is coarse in the web view, so each sample is the mean of a batch of 20.
constexpr const char* kMeasure = R"JS(
  const handler = window.webkit.messageHandlers.quillet;
  const message = JSON.stringify({ kind: 'invoke', name: 'update_dismissed', args: {} });
  for (let i = 0; i < 100; i++) await handler.postMessage(message);
  const samples = [];
  for (let b = 0; b < 100; b++) {
    const start = performance.now();
    for (let i = 0; i < 20; i++) await handler.postMessage(message);
    samples.push((performance.now() - start) / 20);
  }
  return JSON.stringify(samples);
)JS";

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "needs a display: run inside e2e/session.sh\n");
    return 1;
  }
  linux_backend::LibsecretStore secrets;
  testing::WindowlessDesktop desktop;
  UpdateFlags flags;
  CommandServices services{secrets, desktop, flags};
  TaskRunner runner;
  Dispatcher dispatcher(runner);
  register_commands(dispatcher, services);
  linux_backend::ShellServices shell(nullptr, [](std::string_view, const Json&) {});
  testing::PageHarness page(dispatcher, shell);
  if (!page.wait_loaded()) return 1;
  const auto result = page.run(kMeasure);
  if (!result) return 1;
  auto samples = nlohmann::json::parse(*result).get<std::vector<double>>();
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[static_cast<std::size_t>(q * (samples.size() - 1))]; };
  std::printf("round trip, 2000 calls in batches of 20 (per-call means): median %.3f ms, p99 %.3f ms\n", at(0.5),
              at(0.99));
  return 0;
}
