// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up time to the tray item and resident memory of Quillet with its web processes.
// Run inside a desktop session: e2e/session.sh build/bin/bench_app_startup
#include "app_process.hpp"
#include "status_notifier_watcher.hpp"
#include "temp_config_home.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace std::chrono;
using namespace quillet::testing;

pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

std::set<pid_t> process_tree(pid_t root) {
  std::set<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = std::atoi(entry->d_name);
      if (pid > 0 && !tree.contains(pid) && tree.contains(parent_of(pid))) grew = tree.insert(pid).second;
    }
    closedir(proc);
  }
  return tree;
}

long pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string key; rollup >> key;) {
    long value = 0;
    if (key == "Pss:" && rollup >> value) return value;
  }
  return 0;
}

std::string name_of(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

int main() {
  TempConfigHome home;
  write_file(home.folder() / "config.json", "{\"wizardCompleted\": true}");
  StatusNotifierWatcher watcher;
  const auto start = steady_clock::now();
  AppProcess app;
  if (!eventually([&] { return watcher.item().has_value(); }, seconds(30))) {
    std::fprintf(stderr, "no tray item appeared\n");
    return 1;
  }
  const auto ready = duration_cast<microseconds>(steady_clock::now() - start).count() / 1000.0;
  std::printf("start to tray item registered: %.1f ms\n", ready);

  std::this_thread::sleep_for(seconds(4));  // let the panel page load and settle
  long total = 0;
  for (const pid_t pid : process_tree(app.pid())) {
    const long pss = pss_kib(pid);
    total += pss;
    std::printf("  %-24s pid %-7d PSS %6.1f MB\n", name_of(pid).c_str(), pid, pss / 1024.0);
  }
  std::printf("idle with the panel page loaded: %.1f MB PSS in all\n", total / 1024.0);

  // A second start hands over to the running copy: what a desktop shortcut running `quillet` waits for.
  constexpr int kSecondStarts = 10;
  double slowest = 0;
  double sum = 0;
  for (int i = 0; i < kSecondStarts; ++i) {
    const auto begin = steady_clock::now();
    pid_t second = AppProcess::start();
    if (AppProcess::wait_exit_of(second, seconds(10)) != 0) {
      std::fprintf(stderr, "a second start did not hand over\n");
      return 1;
    }
    const double took = duration_cast<microseconds>(steady_clock::now() - begin).count() / 1000.0;
    sum += took;
    slowest = std::max(slowest, took);
  }
  std::printf("second start to its exit: %.1f ms on average, %.1f ms at most (%d starts)\n", sum / kSecondStarts,
              slowest, kSecondStarts);
  return 0;
}
