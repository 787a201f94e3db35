// SPDX-License-Identifier: GPL-3.0-or-later
// Time of the accessibility probe alone (the AT-SPI part of a capture), by what it finds.
// Run inside a desktop session:
//   e2e/session.sh build/bin/bench_atspi_probe            the e2e target, with and without AT-SPI
//   e2e/session.sh build/bin/bench_atspi_probe PID [N]    any running application, N rounds
#include "platform/linux/atspi/atspi_probe.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using quillet::linux_backend::AtspiProbe;
using quillet::platform::AxSelection;

std::string_view kind_name(AxSelection::Kind kind) {
  switch (kind) {
    case AxSelection::Kind::Text: return "text";
    case AxSelection::Kind::Empty: return "empty";
    case AxSelection::Kind::Unavailable: break;
  }
  return "unavailable";
}

// Probes `pid` `rounds` times, with one probe throughout or a new one (a new connection to
// the bus) each time.
void measure(AtspiProbe& probe, std::int64_t pid, const std::string& what, int rounds, bool fresh = false) {
  std::vector<double> samples;
  AxSelection::Kind kind = AxSelection::Kind::Unavailable;
  for (int round = 0; round < rounds; ++round) {
    AtspiProbe new_probe;
    AtspiProbe& used = fresh ? new_probe : probe;
    const auto start = Clock::now();
    kind = used.focused_selection(pid).kind;
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[static_cast<std::size_t>(q * (samples.size() - 1))]; };
  std::printf("%-52s %-12s median %7.2f ms   p90 %7.2f ms   min %7.2f ms   (%d runs)\n", what.c_str(),
              std::string(kind_name(kind)).c_str(), at(0.5), at(0.9), samples.front(), rounds);
}

// The e2e target application, driven over its standard input.
class Target {
 public:
  Target(const std::string& text, bool accessible) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) || ::pipe(from_child)) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], STDIN_FILENO);
      ::dup2(from_child[1], STDOUT_FILENO);
      if (!accessible) ::setenv("NO_AT_BRIDGE", "1", 1);
      const std::string program = std::string(QUILLET_BIN_DIR) + "/quillet-e2e-target";
      ::execl(program.c_str(), program.c_str(), "--text", text.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = ::fdopen(to_child[1], "w");
    out_ = ::fdopen(from_child[0], "r");
    read_line();
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  ~Target() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    std::fclose(in_);
    std::fclose(out_);
  }
  void command(const std::string& line) {
    std::fprintf(in_, "%s\n", line.c_str());
    std::fflush(in_);
    read_line();
  }
  pid_t pid() const { return pid_; }

 private:
  nlohmann::json read_line() {
    char buffer[65536];
    if (!std::fgets(buffer, sizeof buffer, out_)) throw std::runtime_error("the target closed its output");
    return nlohmann::json::parse(buffer);
  }
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

void wait_for_text(AtspiProbe& probe, std::int64_t pid) {
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (probe.focused_selection(pid).kind != AxSelection::Kind::Text) {
    if (Clock::now() > deadline) throw std::runtime_error("the target's selection never showed through AT-SPI");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc > 1) {
      AtspiProbe probe;
      const std::int64_t pid = std::atoll(argv[1]);
      measure(probe, pid, "probe of process " + std::string(argv[1]), argc > 2 ? std::atoi(argv[2]) : 20);
      return 0;
    }
    constexpr int kRounds = 40;
    Target silent("alpha beta gamma", false);
    Target others[] = {Target("one", true), Target("two", true), Target("three", true)};
    Target target("hello brave new world", true);
    target.command("select 6 11");
    target.command("focus");
    AtspiProbe probe;
    wait_for_text(probe, target.pid());
    measure(probe, target.pid(), "selected text, 4 applications on the bus", kRounds);
    measure(probe, target.pid(), "the same, first probe of a new connection", 10, true);
    measure(probe, silent.pid(), "application not on the bus", kRounds);
    AtspiProbe fresh;
    measure(fresh, others[0].pid(), "application on the bus, no active window", 5);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_atspi_probe: %s\n", error.what());
    return 1;
  }
  return 0;
}
