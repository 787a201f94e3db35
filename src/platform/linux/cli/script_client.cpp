// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/cli/script_client.hpp"

#include "core/outcome.hpp"
#include "core/script_runs.hpp"
#include "persistence/config_io.hpp"
#include "platform/linux/services/script_bus.hpp"
#include "support/utf8.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace quillet::linux_backend {

namespace {

constexpr int kStartSeconds = 60;
// While a just-started copy builds its windows, its bus object may not be offered yet.
constexpr auto kRetryPause = std::chrono::milliseconds(50);

void say(const std::string& sentence) { std::fprintf(stderr, "quillet: %s\n", sentence.c_str()); }

struct GErrorPtr {
  GError* error = nullptr;
  ~GErrorPtr() {
    if (error) g_error_free(error);
  }
  GError** out() { return &error; }
  std::string message() const { return error ? error->message : std::string("unknown error"); }
};

// The bus's own error name, or empty when the error came from elsewhere.
std::string remote_error_name(GError* error) {
  if (!error || !g_dbus_error_is_remote_error(error)) return {};
  gchar* name = g_dbus_error_get_remote_error(error);
  std::string copy = name ? name : "";
  g_free(name);
  return copy;
}

std::string sentence_of(GError* error) {
  if (!error) return "unknown error";
  // The remote error's name is not for the user: only its message is.
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  return error->message;
}

int status_of(const std::string& error_name) {
  if (error_name == kErrorInvalidRequest) return kExitUsage;
  if (error_name == kErrorCancelled) return kExitInterrupted;
  return kExitFailed;
}

bool interface_missing(GError* error) {
  return error && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE));
}

// ---- reading the input ----------------------------------------------------------------------

struct Input {
  std::string text;
  std::string problem;  // a sentence when the input cannot be used
};

Input read_input(const std::string& file) {
  Input input;
  if (file == "-") {
    std::ostringstream all;
    all << std::cin.rdbuf();
    input.text = all.str();
  } else {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
      input.problem = "cannot read " + file + ": " + std::strerror(errno);
      return input;
    }
    input.text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
  const auto valid = utf8::valid_prefix_length(input.text);
  if (valid != input.text.size()) {
    input.problem = "The text is not valid UTF-8 (the first bad byte is at offset " + std::to_string(valid) +
                    ") — Quillet transforms UTF-8 text only.";
  } else if (auto problem = script_text_problem(input.text)) {
    input.problem = *problem;
  }
  return input;
}

// ---- reaching the running copy ----------------------------------------------------------------

bool has_owner(GDBusConnection* bus) {
  GErrorPtr error;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "NameHasOwner", g_variant_new("(s)", kApplicationId),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out());
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// Held while one command checks for and starts Quillet, so that two commands started at once
// do not both start it (the second start would show the panel).
class StartLock {
 public:
  StartLock() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path dir = runtime && *runtime ? runtime : g_get_tmp_dir();
    fd_ = ::open((dir / (std::string(kApplicationId) + ".start.lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;
  ~StartLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

struct Starting {
  GMainLoop* loop;
  bool owned = false;
  std::optional<int> exited;
};

// Starts this program as Quillet itself, as the menu entry would, and waits until it owns its
// name. Answers a sentence when it cannot start.
std::optional<std::string> start_quillet(GDBusConnection* bus) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(display && *display) && !(wayland && *wayland)) {
    return "Quillet is not running, and there is no graphical display to start it on (neither WAYLAND_DISPLAY nor "
           "DISPLAY is set).";
  }
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "cannot find the quillet program to start: " + error.message();
  std::string program = self.string();
  char* argv[] = {program.data(), nullptr};
  GPid pid = 0;
  GErrorPtr spawn_error;
  // Its own session, and nothing of this terminal: it outlives this command and Ctrl+C here.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL |
                                              G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, argv, nullptr, flags, [](gpointer) { ::setsid(); }, nullptr, &pid, spawn_error.out())) {
    return "cannot start Quillet: " + spawn_error.message();
  }
  Starting starting{g_main_loop_new(nullptr, FALSE), false, std::nullopt};
  const unsigned watch = g_bus_watch_name_on_connection(
      bus, kApplicationId, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, gpointer data) {
        auto* state = static_cast<Starting*>(data);
        state->owned = true;
        g_main_loop_quit(state->loop);
      },
      nullptr, &starting, nullptr);
  const unsigned child = g_child_watch_add(pid, [](GPid, int status, gpointer data) {
    auto* state = static_cast<Starting*>(data);
    state->exited = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    g_main_loop_quit(state->loop);
  }, &starting);
  const unsigned timeout = g_timeout_add_seconds(kStartSeconds, [](gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, starting.loop);
  g_main_loop_run(starting.loop);
  g_bus_unwatch_name(watch);
  if (!starting.exited) g_source_remove(child);
  g_source_remove(timeout);
  g_main_loop_unref(starting.loop);
  if (starting.owned) return std::nullopt;
  if (starting.exited) {
    return "Quillet could not start here (it ended with status " + std::to_string(*starting.exited) +
           ") — run quillet in a terminal to see why.";
  }
  return "Quillet did not start within " + std::to_string(kStartSeconds) + " seconds.";
}

// The session bus with Quillet on it, or the exit status and sentence of why not.
struct Connection {
  GDBusConnection* bus = nullptr;
  bool just_started = false;
  int status = kExitOk;
};

// GIO would start a bus of its own for this command when none is named: one that outlives it
// and that no Quillet is on.
bool session_bus_named() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus");
}

Connection connect() {
  if (!session_bus_named()) {
    say("no session bus — Quillet runs in a desktop session (DBUS_SESSION_BUS_ADDRESS is not set)");
    return {nullptr, false, kExitNoDesktop};
  }
  GErrorPtr error;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
  if (!bus) {
    say("no session bus — Quillet runs in a desktop session (" + error.message() + ")");
    return {nullptr, false, kExitNoDesktop};
  }
  if (has_owner(bus)) return {bus, false, kExitOk};
  StartLock lock;
  if (has_owner(bus)) return {bus, false, kExitOk};
  if (auto problem = start_quillet(bus)) {
    say(*problem);
    g_object_unref(bus);
    return {nullptr, false, kExitNoDesktop};
  }
  return {bus, true, kExitOk};
}

// Calls a method of the interface; retries while a copy that was just started has not yet
// offered it.
GVariant* call(const Connection& connection, const char* method, GVariant* parameters, const GVariantType* reply_type,
               GErrorPtr& error) {
  g_variant_ref_sink(parameters);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
  for (;;) {
    GVariant* reply = g_dbus_connection_call_sync(connection.bus, kApplicationId, kScriptBusPath, kScriptBusInterface,
                                                  method, parameters, reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  G_MAXINT, nullptr, error.out());
    if (reply || !connection.just_started || !interface_missing(error.error) ||
        std::chrono::steady_clock::now() > deadline) {
      g_variant_unref(parameters);
      return reply;
    }
    g_clear_error(error.out());
    std::this_thread::sleep_for(kRetryPause);
  }
}

int report_call_failure(GError* error) {
  if (interface_missing(error)) {
    say("the running Quillet offers no scripting interface — quit it from its tray menu and start it again");
    return kExitNoDesktop;
  }
  const int status = status_of(remote_error_name(error));
  say(sentence_of(error));
  return status;
}

// ---- quillet templates --------------------------------------------------------------------------

int list_templates(const TemplatesCommand& command) {
  const Connection connection = connect();
  if (!connection.bus) return connection.status;
  GErrorPtr error;
  GVariant* reply = call(connection, "ListTemplates", g_variant_new("()"), G_VARIANT_TYPE("(a(sss))"), error);
  g_object_unref(connection.bus);
  if (!reply) return report_call_failure(error.error);
  GVariantIter* rows = nullptr;
  g_variant_get(reply, "(a(sss))", &rows);
  const char* id = nullptr;
  const char* name = nullptr;
  const char* kind = nullptr;
  Json list = Json::array();
  std::string lines;
  while (g_variant_iter_next(rows, "(&s&s&s)", &id, &name, &kind)) {
    list.push_back(Json{{"id", id}, {"name", name}, {"kind", kind}});
    lines += std::string(id) + "\t" + name + "\n";
  }
  g_variant_iter_free(rows);
  g_variant_unref(reply);
  const std::string out = command.json ? list.dump(2) + "\n" : lines;
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

// ---- quillet transform ----------------------------------------------------------------------------

class TransformClient {
 public:
  TransformClient(Connection connection, bool interactive) : connection_(connection), interactive_(interactive) {}
  ~TransformClient() {
    if (answer_watch_ != 0) g_source_remove(answer_watch_);
    g_object_unref(connection_.bus);
    g_main_loop_unref(loop_);
  }

  int run(const TransformCommand& command, const std::string& text) {
    subscription_ = g_dbus_connection_signal_subscribe(connection_.bus, nullptr, kScriptBusInterface, nullptr,
                                                       kScriptBusPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
                                                       this, nullptr);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) g_unix_signal_add(signal, on_interrupt, this);
    // A Quillet that ends during the run sends nothing more.
    const unsigned watch = g_bus_watch_name_on_connection(
        connection_.bus, kApplicationId, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const char*, gpointer data) {
          static_cast<TransformClient*>(data)->fail(kExitFailed, "Quillet ended before the transform was done.");
        },
        this, nullptr);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    if (command.model) g_variant_builder_add(&options, "{sv}", "model", g_variant_new_string(command.model->c_str()));
    g_variant_builder_add(&options, "{sv}", "allow-commands", g_variant_new_boolean(command.allow_commands));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(interactive_));
    GErrorPtr error;
    GVariant* reply = call(connection_, "StartTransform",
                           g_variant_new("(ssa{sv})", command.template_id.value_or("").c_str(), text.c_str(), &options),
                           G_VARIANT_TYPE("(o)"), error);
    if (!reply) {
      g_bus_unwatch_name(watch);
      g_dbus_connection_signal_unsubscribe(connection_.bus, subscription_);
      return report_call_failure(error.error);
    }
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    run_path_ = path;
    g_variant_unref(reply);
    g_main_loop_run(loop_);
    g_bus_unwatch_name(watch);
    g_dbus_connection_signal_unsubscribe(connection_.bus, subscription_);
    return status_;
  }

 private:
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* parameters,
                        gpointer data) {
    auto* self = static_cast<TransformClient*>(data);
    const char* path = nullptr;
    g_variant_get_child(parameters, 0, "&o", &path);
    if (self->run_path_ != path) return;
    const std::string_view name = signal;
    if (name == "RunChunk") {
      const char* text = nullptr;
      g_variant_get_child(parameters, 1, "&s", &text);
      self->write(text);
    } else if (name == "RunFinished") {
      const char* result = nullptr;
      g_variant_get_child(parameters, 1, "&s", &result);
      self->finish(result);
    } else if (name == "RunFailed") {
      const char* error = nullptr;
      const char* message = nullptr;
      g_variant_get(parameters, "(&o&s&s)", &path, &error, &message);
      self->fail(status_of(error), message);
    } else if (name == "RunQuestion") {
      const char* kind = nullptr;
      const char* command = nullptr;
      const char* warning = nullptr;
      g_variant_get(parameters, "(&o&s&s&s)", &path, &kind, &command, &warning);
      self->ask(kind, command, warning);
    }
  }

  void write(std::string_view text) {
    streamed_ += text;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  // Chunks were the beginning of the result; what is left of it goes out now.
  void finish(std::string_view result) {
    if (result.starts_with(streamed_)) {
      write(result.substr(streamed_.size()));
    } else if (streamed_.empty()) {
      write(result);
    }
    status_ = std::ferror(stdout) ? kExitFailed : kExitOk;
    g_main_loop_quit(loop_);
  }

  void fail(int status, const std::string& message) {
    // A result that streamed part-way ends on its own line before the reason.
    if (!streamed_.empty() && !streamed_.ends_with('\n')) std::fputc('\n', stdout);
    std::fflush(stdout);
    say(message);
    status_ = status;
    g_main_loop_quit(loop_);
  }

  void ask(const std::string& kind, const std::string& command, const std::string& warning) {
    std::string prompt = kind == "assist" ? "The pipeline's assistant proposes this command:\n"
                                          : "The pipeline wants to run a command that was flagged:\n";
    prompt += "  " + command + "\n";
    if (!warning.empty()) prompt += "Warning: " + warning + "\n";
    prompt += "Run it? [y/N] ";
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    answer_watch_ = g_unix_fd_add(STDIN_FILENO, G_IO_IN, on_answer, this);
  }

  static gboolean on_answer(int fd, GIOCondition, gpointer data) {
    auto* self = static_cast<TransformClient*>(data);
    char line[256];
    const ssize_t got = ::read(fd, line, sizeof line);
    const bool yes = got > 0 && (line[0] == 'y' || line[0] == 'Y');
    self->answer_watch_ = 0;
    if (got <= 0) std::fputc('\n', stderr);
    g_dbus_connection_call(self->connection_.bus, kApplicationId, kScriptBusPath, kScriptBusInterface, "Answer",
                           g_variant_new("(ob)", self->run_path_.c_str(), yes), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           -1, nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_interrupt(gpointer data) {
    auto* self = static_cast<TransformClient*>(data);
    if (!self->run_path_.empty()) {
      GVariant* reply = g_dbus_connection_call_sync(self->connection_.bus, kApplicationId, kScriptBusPath,
                                                    kScriptBusInterface, "Cancel",
                                                    g_variant_new("(o)", self->run_path_.c_str()), nullptr,
                                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    }
    if (!self->streamed_.empty() && !self->streamed_.ends_with('\n')) std::fputc('\n', stdout);
    std::fflush(stdout);
    self->status_ = kExitInterrupted;
    g_main_loop_quit(self->loop_);
    return G_SOURCE_CONTINUE;
  }

  Connection connection_;
  bool interactive_;
  GMainLoop* loop_ = g_main_loop_new(nullptr, FALSE);
  unsigned subscription_ = 0;
  unsigned answer_watch_ = 0;
  std::string run_path_;
  std::string streamed_;
  int status_ = kExitFailed;
};

int transform(const TransformCommand& command) {
  const Input input = read_input(command.file);
  if (!input.problem.empty()) {
    say(input.problem);
    return kExitUsage;
  }
  const Connection connection = connect();
  if (!connection.bus) return connection.status;
  const bool interactive = ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
  TransformClient client(connection, interactive);
  return client.run(command, input.text);
}

}  // namespace

int run_script_command(const ScriptCommand& command) {
  if (const auto* help = std::get_if<CommandHelp>(&command)) {
    std::fputs(help->text.c_str(), stdout);
    return kExitOk;
  }
  if (const auto* usage = std::get_if<UsageError>(&command)) {
    say(usage->message);
    return kExitUsage;
  }
  if (const auto* templates = std::get_if<TemplatesCommand>(&command)) return list_templates(*templates);
  return transform(std::get<TransformCommand>(command));
}

}  // namespace quillet::linux_backend
