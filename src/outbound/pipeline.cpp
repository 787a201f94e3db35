// SPDX-License-Identifier: GPL-3.0-or-later
#include "outbound/pipeline.hpp"

#include "support/file_descriptor.hpp"
#include "support/own_environment.hpp"
#include "support/utf8.hpp"
#include "outbound/utf8_carry.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace quillet {

namespace {

std::string system_message(int error) { return std::system_category().message(error); }

struct Pipe {
  FileDescriptor read_end;
  FileDescriptor write_end;
};

// Close-on-exec, so that programs started by other threads do not hold our ends open.
Result<Pipe> make_pipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return Result<Pipe>::failure(system_message(errno));
  return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// What the keeper tells the run about the shell: one record per write, which a pipe keeps whole.
struct Report {
  enum Kind : int { kStartFailed = 1, kShellEnded = 2 };
  int kind;
  int value;  // the error number, or the shell's wait status
};

// Everything the forked keeper uses, prepared before the fork: another thread may have held
// a lock at that moment, so after it only async-signal-safe calls are made.
struct KeeperPlan {
  const char* shell;
  char* const* argv;
  char* const* envp;
  const char* folder;
  int input;    // the shell's standard input (read end)
  int output;   // its standard output (write end)
  int errors;   // its standard error (write end)
  int reports;  // write end of the report pipe
  int control;  // read end of the control pipe: its end tells the keeper to finish
};

void write_report(int fd, Report report) {
  while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

// Closes every descriptor from 3 on but `a` and `b` (both 3 or more, and different).
void close_all_but(int a, int b) {
  if (a > b) std::swap(a, b);
  const auto first = static_cast<unsigned>(a);
  const auto second = static_cast<unsigned>(b);
  if (first > 3) ::close_range(3, first - 1, 0);
  if (second > first + 1) ::close_range(first + 1, second - 1, 0);
  ::close_range(second + 1, ~0U, 0);
}

[[noreturn]] void exec_shell(const KeeperPlan& plan, int reports) {
  ::setpgid(0, 0);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::chdir(plan.folder) == 0) ::execvpe(plan.shell, plan.argv, plan.envp);
  write_report(reports, {Report::kStartFailed, errno});
  ::_exit(127);
}

// Sends SIGKILL to every child of the keeper; the shell's group too while the shell is unreaped
// (its process id, and so the group id, cannot be reused before).
void kill_children(pid_t shell, bool shell_reaped) {
  if (!shell_reaped) ::kill(-shell, SIGKILL);
  const int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::array<char, 512> buffer{};
  long pid = 0;
  bool in_number = false;
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    for (ssize_t i = 0; i < count; ++i) {
      const char c = buffer[static_cast<std::size_t>(i)];
      if (c >= '0' && c <= '9') {
        pid = pid * 10 + (c - '0');
        in_number = true;
      } else if (in_number) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);  // an unreaped child: its id cannot be reused
        pid = 0;
        in_number = false;
      }
    }
  }
  if (in_number) ::kill(static_cast<pid_t>(pid), SIGKILL);
  ::close(fd);
}

// The keeper is the subreaper of the step: whatever the shell starts, detached or in another
// session, becomes its child when its parent goes, so nothing of the step can slip away.
// It starts the shell, reports its end, and when the run closes the control pipe (or the run's
// process dies) it kills everything below it and exits.
[[noreturn]] void keep_step(const KeeperPlan& plan) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGCHLD);
  sigaddset(&held, SIGPIPE);
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
  // Above the standard streams first, so that setting those cannot overwrite one of them.
  const int input = ::fcntl(plan.input, F_DUPFD, 3);
  const int output = ::fcntl(plan.output, F_DUPFD, 3);
  const int errors = ::fcntl(plan.errors, F_DUPFD, 3);
  const int reports = ::fcntl(plan.reports, F_DUPFD_CLOEXEC, 3);
  const int control = ::fcntl(plan.control, F_DUPFD_CLOEXEC, 3);
  if (input < 0 || output < 0 || errors < 0 || reports < 0 || control < 0) {
    write_report(plan.reports, {Report::kStartFailed, errno});
    ::_exit(127);
  }
  ::dup2(input, STDIN_FILENO);
  ::dup2(output, STDOUT_FILENO);
  ::dup2(errors, STDERR_FILENO);
  close_all_but(reports, control);  // nothing of Quillet's stays open here: not its other steps' pipes either
  sigset_t child_ended;
  sigemptyset(&child_ended);
  sigaddset(&child_ended, SIGCHLD);
  const int child_events = ::signalfd(-1, &child_ended, SFD_CLOEXEC);

  const pid_t shell = ::fork();
  if (shell == 0) exec_shell(plan, reports);
  if (shell < 0) {
    write_report(reports, {Report::kStartFailed, errno});
    ::_exit(127);
  }
  ::setpgid(shell, shell);
  // Only the shell and what it starts hold the pipes now, so their ends show.
  ::close(STDIN_FILENO);
  ::close(STDOUT_FILENO);
  ::close(STDERR_FILENO);

  bool shell_reaped = false;
  std::array<pollfd, 2> fds = {pollfd{control, POLLIN, 0}, pollfd{child_events, POLLIN, 0}};
  for (;;) {
    // Without a signal descriptor, the keeper looks for ended children now and then instead.
    const int waited = ::poll(fds.data(), child_events >= 0 ? 2 : 1, child_events >= 0 ? -1 : 20);
    if (waited < 0 && errno != EINTR) break;
    if (child_events >= 0 && (fds[1].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      [[maybe_unused]] const ssize_t ignored = ::read(child_events, &info, sizeof info);
    }
    int status = 0;
    for (pid_t ended; (ended = ::waitpid(-1, &status, WNOHANG)) > 0;) {
      if (ended != shell) continue;
      shell_reaped = true;
      write_report(reports, {Report::kShellEnded, status});
    }
    if (fds[0].revents != 0) break;
  }
  for (;;) {
    kill_children(shell, shell_reaped);
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended == shell) shell_reaped = true;
    if (ended < 0 && errno == ECHILD) break;
  }
  ::_exit(0);
}

// The run's side of a step: the keeper's process id and our ends of the pipes.
struct Step {
  pid_t keeper = -1;
  FileDescriptor input;
  FileDescriptor output;
  FileDescriptor errors;
  FileDescriptor reports;
  FileDescriptor control;
};

// Forks the keeper, which starts `command` under the login shell in `folder`.
Result<Step> start_step(const std::filesystem::path& folder, const std::string& command) {
  std::array<Result<Pipe>, 5> pipes = {make_pipe(), make_pipe(), make_pipe(), make_pipe(), make_pipe()};
  for (const auto& pipe : pipes) {
    if (!pipe.ok()) return Result<Step>::failure(pipe.error());
  }
  auto& [input, output, errors, reports, control] = pipes;
  std::string shell = login_shell();
  std::string login_flag = "-lc";
  std::string text = command;
  std::array<char*, 4> argv = {shell.data(), login_flag.data(), text.data(), nullptr};
  auto environment = own_environment::for_user_programs();
  const KeeperPlan plan{shell.c_str(),
                        argv.data(),
                        environment.envp(),
                        folder.c_str(),
                        input.value().read_end.get(),
                        output.value().write_end.get(),
                        errors.value().write_end.get(),
                        reports.value().write_end.get(),
                        control.value().read_end.get()};
  const pid_t keeper = ::fork();
  if (keeper == 0) keep_step(plan);
  if (keeper < 0) return Result<Step>::failure(system_message(errno));
  // Our copies of the keeper's ends go as `pipes` does: the keeper's ends must show their end.
  return Step{keeper,
              std::move(input.value().write_end),
              std::move(output.value().read_end),
              std::move(errors.value().read_end),
              std::move(reports.value().read_end),
              std::move(control.value().write_end)};
}

// Ends the keeper, which kills whatever of the step still runs, and reaps it.
void finish_step(Step& step) {
  step.control.reset();
  step.input.reset();
  while (::waitpid(step.keeper, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Writing into a pipe whose reader has gone raises SIGPIPE in the writing thread: held back
// on this thread while a step runs, and dropped, it leaves the write failing with EPIPE.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_signal_);
    sigaddset(&pipe_signal_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal_, &previous_);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;
  ~PipeSignalHeld() {
    sigset_t pending;
    sigemptyset(&pending);
    if (::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) && !sigismember(&previous_, SIGPIPE)) {
      const timespec now{};
      ::sigtimedwait(&pipe_signal_, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t pipe_signal_{};
  sigset_t previous_{};
};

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
constexpr std::size_t kInputChunk = 65536;

std::string timeout_message(std::chrono::milliseconds limit) {
  return "command timed out after " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + "s";
}

// Feeds the input, reads both outputs and waits for the shell's end in one loop that never
// blocks on any of them: whatever the command does with its pipes, the time limit holds.
Result<Collected> supervise(Step& step, const std::string& input, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  std::optional<Clock::time_point> grace_end;
  Collected collected;
  std::size_t written = 0;
  if (input.empty() || ::fcntl(step.input.get(), F_SETFL, O_NONBLOCK) != 0) step.input.reset();
  std::array<char, 65536> buffer{};
  std::array<std::pair<FileDescriptor*, std::string*>, 2> streams = {
      std::pair{&step.output, &collected.stdout_bytes}, std::pair{&step.errors, &collected.stderr_bytes}};
  for (;;) {
    const auto now = Clock::now();
    const bool outputs_ended = step.output.get() < 0 && step.errors.get() < 0;
    if (grace_end && (outputs_ended || now >= *grace_end)) return collected;
    if (now >= deadline) return Result<Collected>::failure(timeout_message(limit));
    const auto until = grace_end ? std::min(deadline, *grace_end) : deadline;
    std::array<pollfd, 4> fds = {pollfd{step.input.get(), POLLOUT, 0}, pollfd{step.output.get(), POLLIN, 0},
                                 pollfd{step.errors.get(), POLLIN, 0}, pollfd{step.reports.get(), POLLIN, 0}};
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0) {
      if (errno == EINTR) continue;
      return Result<Collected>::failure(system_message(errno));
    }
    if (fds[0].revents != 0) {
      const ssize_t count = ::write(step.input.get(), input.data() + written, std::min(kInputChunk, input.size() - written));
      if (count > 0) written += static_cast<std::size_t>(count);
      const bool retry = count < 0 && (errno == EAGAIN || errno == EINTR);
      if (written == input.size() || (count <= 0 && !retry)) step.input.reset();  // done, or the reader is gone
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
      if (fds[i + 1].revents == 0) continue;
      auto& [pipe, sink] = streams[i];
      const ssize_t count = ::read(pipe->get(), buffer.data(), buffer.size());
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return Result<Collected>::failure(system_message(errno));
      if (count == 0) pipe->reset();
      else keep(*sink, buffer.data(), static_cast<std::size_t>(count));
    }
    if (fds[3].revents != 0) {
      Report report{};
      const ssize_t count = ::read(step.reports.get(), &report, sizeof report);
      if (count < 0 && errno == EINTR) continue;
      if (count == static_cast<ssize_t>(sizeof report) && report.kind == Report::kStartFailed) {
        return Result<Collected>::failure(system_message(report.value));
      }
      if (count == static_cast<ssize_t>(sizeof report) && report.kind == Report::kShellEnded) {
        collected.wait_status = report.value;
        grace_end = Clock::now() + kPipeGrace;
      } else if (!grace_end) {
        return Result<Collected>::failure("the command step ended before its shell did");
      }
      step.reports.reset();
    }
  }
}

int exit_code(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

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
  auto started = start_step(folder, command);
  if (!started.ok()) return Result<CommandStepResult>::failure(started.error());
  Step& step = started.value();
  const auto outcome = [&] {
    const PipeSignalHeld held;
    return supervise(step, input, time_limit_);
  }();
  finish_step(step);
  if (!outcome.ok()) return Result<CommandStepResult>::failure(outcome.error());
  const Collected& collected = outcome.value();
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
