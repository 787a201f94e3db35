// SPDX-License-Identifier: GPL-3.0-or-later
#include "outbound/pipeline.hpp"

#include "support/file_descriptor.hpp"
#include "support/own_environment.hpp"
#include "support/utf8.hpp"
#include "outbound/utf8_carry.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace quillet {

namespace {

std::string system_message(int error) { return std::system_category().message(error); }

struct Pipe {
  FileDescriptor read_end;
  FileDescriptor write_end;
};

// Close-on-exec, so that children started by other threads do not hold our ends open.
Result<Pipe> make_pipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return Result<Pipe>::failure(system_message(errno));
  return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }

  // The child gets the three pipes as its standard streams and nothing else of ours,
  // a process group of its own, and default signal handling.
  void prepare(const std::filesystem::path& folder, const Pipe& input, const Pipe& output, const Pipe& errors) {
    posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
    posix_spawn_file_actions_adddup2(&actions_, input.read_end.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, output.write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, errors.write_end.get(), STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes_, 0);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &pipe_signal);
  }

  // The child's process id, or the system's error number.
  std::pair<pid_t, int> spawn(const std::string& shell, const std::string& command) const {
    std::string login_flag = "-lc";
    std::string program = shell;
    std::string text = command;
    std::array<char*, 4> argv = {program.data(), login_flag.data(), text.data(), nullptr};
    pid_t pid = -1;
    auto environment = own_environment::for_user_programs();
    const int error = posix_spawnp(&pid, shell.c_str(), &actions_, &attributes_, argv.data(), environment.envp());
    return {pid, error};
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// A thread the run cannot do without: failing to start one ends the process.
template <typename Work>
std::thread start_worker(Work work) {
  try {
    return std::thread(std::move(work));
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "quillet: unable to start a command step thread: %s\n", error.what());
    std::abort();
  }
}

// Writes all of `input` and closes the pipe. A child that stops reading makes the write fail
// with EPIPE; SIGPIPE is blocked on this thread only, and its pending instance dies with it.
void write_input(FileDescriptor pipe, const std::string& input) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t count = ::write(pipe.get(), input.data() + written, input.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
}

struct Collected {
  std::string stdout_bytes;
  std::string stderr_bytes;
  int wait_status = 0;
};

// Keeping this much of a stream, and dropping the rest as it arrives, gives exactly the text
// `cap_output` makes of the whole stream: the cut and everything before it lie in the kept part.
constexpr std::size_t kKeptBytes = kOutputLimit + 4;

void keep(std::string& sink, const char* data, std::size_t count) {
  if (sink.size() < kKeptBytes) sink.append(data, std::min(count, kKeptBytes - sink.size()));
}

// Once the shell has gone, a job it left in the background may still hold the pipes open;
// what it writes within this grace is kept, then the pipes are no longer waited for.
constexpr std::chrono::milliseconds kPipeGrace{250};
constexpr std::chrono::milliseconds kExitCheck{20};

bool has_exited(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Reads both pipes to their ends, or until the grace after the shell's exit has passed;
// 0 or the error number of the failed read.
int drain(pid_t pid, const FileDescriptor& out, const FileDescriptor& err, Collected& collected) {
  std::array<pollfd, 2> fds = {pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
  std::array<std::string*, 2> sinks = {&collected.stdout_bytes, &collected.stderr_bytes};
  std::array<char, 65536> buffer{};
  std::optional<std::chrono::steady_clock::time_point> grace_end;
  int open = 2;
  while (open > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (!grace_end && has_exited(pid)) grace_end = now + kPipeGrace;
    auto wait = kExitCheck;
    if (grace_end) {
      if (now >= *grace_end) break;
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*grace_end - now));
    }
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t count = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return errno;
      if (count == 0) {
        fds[i].fd = -1;
        --open;
      } else {
        keep(*sinks[i], buffer.data(), static_cast<std::size_t>(count));
      }
    }
  }
  return 0;
}

// Waits until the child has exited without reaping it, so its process id (and group id)
// cannot be reused while the run may still kill the group.
int wait_for_exit(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// What the collector hands back to the waiting run; guarded by `mutex`.
struct Handover {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<Result<Collected>> outcome;
  bool abandoned = false;  // the run timed out and killed the group
};

void collect(pid_t pid, FileDescriptor out, FileDescriptor err, const std::shared_ptr<Handover>& handover) {
  Collected collected;
  const int read_error = drain(pid, out, err, collected);
  const int wait_error = wait_for_exit(pid);
  std::lock_guard lock(handover->mutex);
  // Whatever the shell left running in its group ends with it; the group id is still the
  // unreaped shell's own.
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, &collected.wait_status, 0);
  if (handover->abandoned) return;
  if (read_error != 0 || wait_error != 0) {
    handover->outcome = Result<Collected>::failure(system_message(read_error != 0 ? read_error : wait_error));
  } else {
    handover->outcome = std::move(collected);
  }
  handover->ready.notify_one();
}

// The collector's outcome, or nothing when `limit` passed first; then the child's whole
// process group has been sent SIGKILL.
std::optional<Result<Collected>> await_or_kill(Handover& handover, pid_t pid, std::chrono::milliseconds limit) {
  std::unique_lock lock(handover.mutex);
  if (!handover.ready.wait_for(lock, limit, [&] { return handover.outcome.has_value(); })) {
    handover.abandoned = true;
    ::kill(-pid, SIGKILL);  // the child is not reaped while we hold the lock: the group id is still its own
    return std::nullopt;
  }
  return std::move(handover.outcome);
}

struct Child {
  pid_t pid;
  FileDescriptor input;
  FileDescriptor output;
  FileDescriptor errors;
};

// Starts `command` under the login shell in `folder`, connected to three new pipes.
Result<Child> start_child(const std::filesystem::path& folder, const std::string& command) {
  auto input = make_pipe();
  auto output = make_pipe();
  auto errors = make_pipe();
  for (const auto* pipe : {&input, &output, &errors}) {
    if (!pipe->ok()) return Result<Child>::failure(pipe->error());
  }
  SpawnSetup setup;
  setup.prepare(folder, input.value(), output.value(), errors.value());
  const auto [pid, spawn_error] = setup.spawn(login_shell(), command);
  if (spawn_error != 0) return Result<Child>::failure(system_message(spawn_error));
  // Only the child keeps its ends; ours would keep the pipes from ever reporting their end.
  return Child{pid, std::move(input.value().write_end), std::move(output.value().read_end),
               std::move(errors.value().read_end)};
}

int exit_code(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

std::string timeout_message(std::chrono::milliseconds limit) {
  return "command timed out after " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + "s";
}

}  // namespace

Json to_json(const CommandStepResult& result) {
  return Json{{"stdout", result.stdout_text}, {"stderr", result.stderr_text}, {"code", result.code}};
}

std::string cap_output(std::string_view output) {
  std::string text = decode_utf8_lossy(output);
  if (text.size() <= kOutputLimit) return text;
  text.resize(utf8::boundary_at_or_before(text, kOutputLimit));
  text.append(kTruncationMarker);
  return text;
}

std::string login_shell() {
  const char* shell = std::getenv("SHELL");
  if (shell != nullptr && utf8::is_valid(shell)) return shell;
  return ::access("/bin/zsh", X_OK) == 0 ? "/bin/zsh" : "/bin/sh";
}

Result<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::filesystem::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
  if (found != nullptr && entry.pw_dir != nullptr && *entry.pw_dir != '\0') return std::filesystem::path(entry.pw_dir);
  return Result<std::filesystem::path>::failure(error != 0 ? "home folder unknown: " + system_message(error)
                                                           : "home folder unknown: no entry for this user");
}

Result<CommandStepResult> CommandRunner::run_command_step_at(const std::filesystem::path& folder,
                                                             const std::string& command,
                                                             const std::string& input) const {
  auto started = start_child(folder, command);
  if (!started.ok()) return Result<CommandStepResult>::failure(started.error());
  Child& child = started.value();
  auto handover = std::make_shared<Handover>();
  std::thread writer = start_worker(
      [pipe = std::move(child.input), input]() mutable { write_input(std::move(pipe), input); });
  std::thread collector = start_worker(
      [pid = child.pid, out = std::move(child.output), err = std::move(child.errors), handover]() mutable {
        collect(pid, std::move(out), std::move(err), handover);
      });

  std::optional<Result<Collected>> outcome = await_or_kill(*handover, child.pid, time_limit_);
  if (!outcome) {
    // The killed group and both workers wind down on their own.
    writer.detach();
    collector.detach();
    return Result<CommandStepResult>::failure(timeout_message(time_limit_));
  }
  collector.join();
  writer.join();
  if (!outcome->ok()) return Result<CommandStepResult>::failure(outcome->error());
  const Collected& collected = outcome->value();
  return CommandStepResult{cap_output(collected.stdout_bytes), cap_output(collected.stderr_bytes),
                           exit_code(collected.wait_status)};
}

Result<CommandStepResult> CommandRunner::run_command_step(ApprovalRegistry& approvals, const std::string& command,
                                                          const std::string& input, const std::string& token) const {
  if (const Status approval = approvals.consume(token, command); !approval.ok()) {
    return Result<CommandStepResult>::failure(approval.error());
  }
  return run_approved(command, input);
}

Result<CommandStepResult> CommandRunner::run_approved(const std::string& command, const std::string& input) const {
  const auto home = home_folder();
  if (!home.ok()) return Result<CommandStepResult>::failure(home.error());
  return run_command_step_at(home.value(), command, input);
}

}  // namespace quillet
