// SPDX-License-Identifier: GPL-3.0-or-later
// Stream relay figures, against a loopback server: forwarding latency (chunk written by the
// server -> event in the sink), sustained throughput of one relay, allocations per chunk on
// the relay's thread, and resident memory per idle open relay.
// Run by hand: build/bin/bench_outbound_relay
#include "local_http_server.hpp"
#include "outbound/http.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quillet;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

thread_local std::size_t allocations_on_this_thread = 0;

}  // namespace

void* operator new(std::size_t size) {
  ++allocations_on_this_thread;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

long long now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

double percentile(std::vector<double> samples, double q) {
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

StreamRequest get(const std::string& url) { return {"bench", url, "GET", {}, std::nullopt}; }

// Each piece carries the time it was handed to the socket; pieces are 1 ms apart so that each
// arrives in a read of its own.
constexpr int kTimedPieces = 3000;
constexpr int kFloodPieces = 300'000;
const std::string kFloodPiece = "data: {\"choices\":[{\"delta\":{\"content\":\"héllo wörld\"}}]}\n\n";
constexpr int kBulkBlocks = 2000;
const std::string kBulkBlock(64 * 1024, 'x');

void add_routes(test::LocalHttpServer& server) {
  server.server().Get("/timed", [&server](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/event-stream", [&server](std::size_t, httplib::DataSink& sink) {
      for (int i = 0; i < kTimedPieces && !server.stopping(); ++i) {
        std::this_thread::sleep_for(1ms);
        const std::string piece = "data: " + std::to_string(now_ns()) + "\n\n";
        if (!sink.write(piece.data(), piece.size())) return false;
      }
      sink.done();
      return true;
    });
  });
  server.server().Get("/flood", [&server](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/event-stream", [&server](std::size_t, httplib::DataSink& sink) {
      for (int i = 0; i < kFloodPieces && !server.stopping(); ++i) {
        if (!sink.write(kFloodPiece.data(), kFloodPiece.size())) return false;
      }
      sink.done();
      return true;
    });
  });
}

void add_bulk_route(test::LocalHttpServer& server) {
  server.server().Get("/bulk", [&server](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream", [&server](std::size_t, httplib::DataSink& sink) {
      for (int i = 0; i < kBulkBlocks && !server.stopping(); ++i) {
        if (!sink.write(kBulkBlock.data(), kBulkBlock.size())) return false;
      }
      sink.done();
      return true;
    });
  });
}

void measure_latency(const test::LocalHttpServer& server, const StreamRelay& relay) {
  std::vector<double> latencies_us;
  latencies_us.reserve(kTimedPieces);
  relay.stream_to(get(server.url("/timed")), CancellationToken(), [&](StreamEvent event) {
    if (event.type != StreamEvent::Type::chunk) return;
    const long long arrived = now_ns();
    for (std::size_t at = event.text.find("data: "); at != std::string::npos; at = event.text.find("data: ", at + 1)) {
      latencies_us.push_back(static_cast<double>(arrived - std::stoll(event.text.substr(at + 6))) / 1000.0);
    }
  });
  std::printf("forwarding latency, %zu pieces: median %.1f us, p99 %.1f us, max %.1f us\n", latencies_us.size(),
              percentile(latencies_us, 0.5), percentile(latencies_us, 0.99),
              percentile(latencies_us, 1.0));
}

// The server writes small SSE-sized pieces as fast as it can; the relay forwards them.
void measure_throughput(const test::LocalHttpServer& server, const StreamRelay& relay) {
  std::size_t chunks = 0;
  std::size_t bytes = 0;
  const auto start = Clock::now();
  allocations_on_this_thread = 0;
  relay.stream_to(get(server.url("/flood")), CancellationToken(), [&](StreamEvent event) {
    if (event.type != StreamEvent::Type::chunk) return;
    ++chunks;
    bytes += event.text.size();
  });
  const std::size_t allocations = allocations_on_this_thread;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("throughput, one relay: %d pieces of %zu bytes in %.3f s = %.0f pieces/s, %.1f MB/s; "
              "%zu chunk events (%.1f pieces each), %.2f allocations per chunk event on the relay thread\n",
              kFloodPieces, kFloodPiece.size(), seconds, kFloodPieces / seconds,
              static_cast<double>(bytes) / seconds / 1e6, chunks, static_cast<double>(kFloodPieces) / static_cast<double>(chunks),
              static_cast<double>(allocations) / static_cast<double>(chunks));
}

// Large writes: what the relay itself can carry when the server is not the limit.
void measure_bulk(const test::LocalHttpServer& server, const StreamRelay& relay) {
  std::size_t chunks = 0;
  std::size_t bytes = 0;
  const auto start = Clock::now();
  relay.stream_to(get(server.url("/bulk")), CancellationToken(), [&](StreamEvent event) {
    if (event.type != StreamEvent::Type::chunk) return;
    ++chunks;
    bytes += event.text.size();
  });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("bulk, one relay: %.0f MB in %.3f s = %.0f MB/s in %zu chunk events (%.0f per second)\n",
              static_cast<double>(bytes) / 1e6, seconds, static_cast<double>(bytes) / seconds / 1e6, chunks,
              static_cast<double>(chunks) / seconds);
}

// A separate process answers with headers and then stays silent, so its memory is not ours.
pid_t start_idle_server(int& port) {
  int ready[2];
  if (::pipe(ready) != 0) std::exit(1);
  const pid_t child = ::fork();
  if (child == 0) {
    test::LocalHttpServer server(512);
    server.server().Get("/idle", [&server](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("text/event-stream", [&server](std::size_t, httplib::DataSink&) {
        while (!server.stopping()) std::this_thread::sleep_for(50ms);
        return false;
      });
    });
    server.start();
    const int bound = server.port();
    if (::write(ready[1], &bound, sizeof(bound)) != sizeof(bound)) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  if (::read(ready[0], &port, sizeof(port)) != sizeof(port)) std::exit(1);
  return child;
}

void measure_idle_memory(const StreamRelay& relay, int port) {
  constexpr int kRelays = 200;
  const std::string url = test::loopback_url(port, "/idle");
  std::this_thread::sleep_for(100ms);
  const long before = resident_kib();
  std::vector<CancellationToken> tokens(kRelays);
  std::atomic<int> open{0};
  std::vector<std::thread> relays;
  for (int i = 0; i < kRelays; ++i) {
    relays.emplace_back([&, i] {
      relay.stream_to(get(url), tokens[i], [&](StreamEvent event) {
        if (event.type == StreamEvent::Type::status) ++open;
      });
    });
  }
  while (open < kRelays) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
  const long during = resident_kib();
  for (auto& token : tokens) token.trigger();
  for (auto& thread : relays) thread.join();
  std::printf("idle open relays: %d relays add %ld KiB resident = %.1f KiB per relay (thread, curl handles, socket)\n",
              kRelays, during - before, static_cast<double>(during - before) / kRelays);
}

}  // namespace

int main() {
  int idle_port = 0;
  const pid_t idle_server = start_idle_server(idle_port);  // before any thread of ours exists
  const StreamRelay relay;
  measure_idle_memory(relay, idle_port);
  ::kill(idle_server, SIGKILL);
  ::waitpid(idle_server, nullptr, 0);

  test::LocalHttpServer server;
  add_routes(server);
  add_bulk_route(server);
  server.start();
  measure_latency(server, relay);
  measure_throughput(server, relay);
  measure_bulk(server, relay);
  return 0;
}
