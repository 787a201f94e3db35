// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillet::testing {

// Runs the real application binary (build/bin/quillet) for a desktop test.
class AppProcess {
 public:
  AppProcess() { pid_ = start(); }
  // Standard error goes to the file at `stderr_path`.
  explicit AppProcess(const std::string& stderr_path) { pid_ = start(stderr_path.c_str()); }
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;
  ~AppProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  static pid_t start(const char* stderr_path = nullptr) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (stderr_path) {
        const int file = ::open(stderr_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (file >= 0) ::dup2(file, STDERR_FILENO);
      }
      const std::string program = std::string(QUILLET_BIN_DIR) + "/quillet";
      ::execl(program.c_str(), program.c_str(), nullptr);
      ::_exit(127);
    }
    return pid;
  }

  // The exit status once the process ends within `timeout`; nullopt while it still runs.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) { return wait_exit_of(pid_, timeout, true); }

  static std::optional<int> wait_exit_of(pid_t& pid, std::chrono::milliseconds timeout, bool forget = true) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        if (forget) pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Output of a shell command (for xwininfo and friends).
inline std::string command_output(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  return output;
}

// Polls `condition` until it holds or `timeout` passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// True when a mapped top-level window with exactly this title exists.
// The xwininfo field `name` ("Absolute upper-left X", "Width", …) of a window, 0 when missing.
inline int window_field(const std::string& info, const std::string& name) {
  const std::size_t at = info.find(name + ":");
  return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size() + 1);
}

// A window titled `title` is mapped where the user can see it: the panel is mapped off the
// screen for a moment at start, so that its first opening is quick.
inline bool window_is_on_screen(const std::string& title) {
  const std::string tree = command_output("xwininfo -root -tree 2>/dev/null");
  std::size_t at = 0;
  while ((at = tree.find("\"" + title + "\":", at)) != std::string::npos) {
    const std::size_t id_start = tree.rfind("0x", at);
    const std::string id = tree.substr(id_start, tree.find(' ', id_start) - id_start);
    const std::string info = command_output("xwininfo -id " + id + " 2>/dev/null");
    if (info.find("IsViewable") != std::string::npos &&
        window_field(info, "Absolute upper-left X") + window_field(info, "Width") > 0 &&
        window_field(info, "Absolute upper-left Y") + window_field(info, "Height") > 0) {
      return true;
    }
    ++at;
  }
  return false;
}

}  // namespace quillet::testing
