// SPDX-License-Identifier: GPL-3.0-or-later
// `quillet transform --template emojicrypt` end to end and the D-Bus Transform call alone, with
// Quillet running; and the same command when Quillet first has to be started.
// Run inside a desktop session: e2e/session.sh build/bin/bench_script_transform
#include "temp_config_home.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

constexpr const char* kName = "dev.quillet.Quillet";
constexpr const char* kText = "teh quick brown fox jumps over the lazy dog";
constexpr int kColdStarts = 3;
constexpr int kCommands = 50;
constexpr int kCalls = 300;

double ms_since(steady_clock::time_point start) { return duration<double, std::milli>(steady_clock::now() - start).count(); }

struct Spread {
  double median;
  double p90;
};

Spread spread(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&samples](double share) { return samples[static_cast<std::size_t>(share * (samples.size() - 1))]; };
  return {at(0.5), at(0.9)};
}

// Runs the command with the text on its standard input (or `quillet --version`, the cost of
// starting the program at all); its exit status.
int run_command(bool version_only = false) {
  int input[2];
  if (::pipe(input) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::close(input[0]);
    ::close(input[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    const std::string program = std::string(QUILLET_BIN_DIR) + "/quillet";
    if (version_only) ::execl(program.c_str(), program.c_str(), "--version", nullptr);
    ::execl(program.c_str(), program.c_str(), "transform", "--template", "emojicrypt", nullptr);
    ::_exit(127);
  }
  ::close(input[0]);
  const std::string text = std::string(kText) + "\n";
  if (::write(input[1], text.data(), text.size()) < 0) std::perror("write");
  ::close(input[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<pid_t> owner_pid(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "GetConnectionUnixProcessID", g_variant_new("(s)", kName),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

void stop_quillet(GDBusConnection* bus) {
  const auto pid = owner_pid(bus);
  if (!pid) return;
  ::kill(*pid, SIGTERM);
  const auto deadline = steady_clock::now() + seconds(20);
  while (owner_pid(bus) && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(20));
  // It is not our child: the session reaps it.
}

bool call_transform(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(bus, kName, "/dev/quillet/Quillet", "dev.quillet.Quillet1", "Transform",
                                                g_variant_new("(ss@a{sv})", "emojicrypt", kText,
                                                              g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

int main() {
  quillet::testing::TempConfigHome home;
  quillet::testing::write_file(home.folder() / "config.json", R"({"wizardCompleted": true})");
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    std::fprintf(stderr, "no session bus: run inside e2e/session.sh\n");
    return 1;
  }

  std::vector<double> cold;
  for (int i = 0; i < kColdStarts; ++i) {
    stop_quillet(bus);
    const auto start = steady_clock::now();
    if (run_command() != 0) {
      std::fprintf(stderr, "the command failed while starting Quillet\n");
      return 1;
    }
    cold.push_back(ms_since(start));
  }
  // The first command after a start also loads the engine's runners: warm up before timing.
  for (int i = 0; i < 5; ++i) run_command();

  std::vector<double> commands;
  for (int i = 0; i < kCommands; ++i) {
    const auto start = steady_clock::now();
    if (run_command() != 0) {
      std::fprintf(stderr, "the command failed\n");
      return 1;
    }
    commands.push_back(ms_since(start));
  }
  std::vector<double> versions;
  for (int i = 0; i < kCommands; ++i) {
    const auto start = steady_clock::now();
    run_command(true);
    versions.push_back(ms_since(start));
  }
  std::vector<double> calls;
  for (int i = 0; i < kCalls; ++i) {
    const auto start = steady_clock::now();
    if (!call_transform(bus)) {
      std::fprintf(stderr, "the Transform call failed\n");
      return 1;
    }
    calls.push_back(ms_since(start));
  }
  stop_quillet(bus);
  g_object_unref(bus);

  const double cold_median = spread(cold).median;
  const auto [command_median, command_p90] = spread(commands);
  const auto [call_median, call_p90] = spread(calls);
  const auto [version_median, version_p90] = spread(versions);
  std::printf("quillet transform with Quillet not running (start included): median %.0f ms, worst %.0f ms (%d starts)\n",
              cold_median, *std::max_element(cold.begin(), cold.end()), kColdStarts);
  std::printf("quillet transform --template emojicrypt, Quillet running: median %.1f ms, p90 %.1f ms (%d runs; aim 30 ms)\n",
              command_median, command_p90, kCommands);
  std::printf("  of which starting the program at all (quillet --version): median %.1f ms, p90 %.1f ms\n",
              version_median, version_p90);
  std::printf("D-Bus Transform call alone: median %.2f ms, p90 %.2f ms (%d calls; aim 10 ms)\n", call_median, call_p90,
              kCalls);
  return 0;
}
