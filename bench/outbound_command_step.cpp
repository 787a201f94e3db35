// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of a command step for `true`, next to a bare spawn-and-wait of the same login shell,
// so that the difference is what the pipes, the two worker threads and the capping add.
// Run by hand: build/bin/bench_outbound_command_step
#include "outbound/pipeline.hpp"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace {

const std::filesystem::path kFolder = std::filesystem::temp_directory_path();

void BM_RunCommandStepTrue(benchmark::State& state) {
  ::setenv("SHELL", "/bin/sh", 1);
  const quillet::CommandRunner runner;
  for (auto _ : state) {
    auto result = runner.run_command_step_at(kFolder, "true", "");
    if (!result.ok() || result.value().code != 0) state.SkipWithError("command step failed");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_RunCommandStepTrue)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareLoginShellTrue(benchmark::State& state) {
  char shell[] = "/bin/sh";
  char flag[] = "-lc";
  char command[] = "true";
  char* argv[] = {shell, flag, command, nullptr};
  for (auto _ : state) {
    pid_t pid = -1;
    if (::posix_spawn(&pid, shell, nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn failed");
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_BareLoginShellTrue)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
