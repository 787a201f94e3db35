// SPDX-License-Identifier: GPL-3.0-or-later
// Latencies of the desktop integration, measured on the real program and a real target
// application: hotkey press to the panel mapped and to the page receiving
// "quillet://panel-open"; a capture through AT-SPI and through the Ctrl+C fallback; paste-back
// from the command to the keystroke. Run inside a desktop session:
//   e2e/session.sh build/bin/bench_desktop_latency
#include "temp_config_home.hpp"

#include <nlohmann/json.hpp>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRounds = 20;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void wait_for(const std::function<bool()>& condition, const char* what) {
  const auto deadline = Clock::now() + 15s;
  while (!condition()) {
    if (Clock::now() > deadline) throw std::runtime_error(std::string("timed out waiting for ") + what);
    std::this_thread::sleep_for(200us);
  }
}

void report(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[static_cast<std::size_t>(q * (samples.size() - 1))]; };
  std::printf("%-58s median %7.2f ms   p90 %7.2f ms   min %7.2f ms   (%zu runs)\n", what, at(0.5), at(0.9),
              samples.front(), samples.size());
}

// A child process with its standard input and output connected to us.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) || ::pipe(from_child)) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], STDIN_FILENO);
      ::dup2(from_child[1], STDOUT_FILENO);
      for (const auto& entry : extra_env) ::putenv(const_cast<char*>(entry.c_str()));
      std::vector<char*> args;
      for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = ::fdopen(to_child[1], "w");
    out_ = ::fdopen(from_child[0], "r");
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    std::fclose(in_);
    std::fclose(out_);
  }

  Json read_line() {
    char buffer[65536];
    if (!std::fgets(buffer, sizeof buffer, out_)) throw std::runtime_error("the child closed its output");
    return Json::parse(buffer);
  }
  Json command(const std::string& line) {
    std::fprintf(in_, "%s\n", line.c_str());
    std::fflush(in_);
    return read_line();
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

// The e2e target application: a text field driven over its standard input.
class Target : public Child {
 public:
  Target(const std::string& text, bool accessible)
      : Child({std::string(QUILLET_BIN_DIR) + "/quillet-e2e-target", "--text", text},
              accessible ? std::vector<std::string>{} : std::vector<std::string>{"NO_AT_BRIDGE=1"}) {
    window = read_line()["window"].get<unsigned long>();
  }
  unsigned long window = 0;
};

// The panel page through the program's test hook (QUILLET_DEBUG_HOOK).
class Hook {
 public:
  explicit Hook(const std::string& path) {
    wait_for([&] {
      fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      path.copy(address.sun_path, sizeof address.sun_path - 1);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
      ::close(fd_);
      return false;
    }, "the debug hook");
    replies_ = ::fdopen(fd_, "r+");
  }
  ~Hook() { std::fclose(replies_); }

  Json script(const std::string& body) {
    std::fprintf(replies_, "%s\n", Json{{"id", ++id_}, {"script", body}}.dump().c_str());
    std::fflush(replies_);
    char buffer[1 << 16];
    if (!std::fgets(buffer, sizeof buffer, replies_)) throw std::runtime_error("the hook closed");
    const Json reply = Json::parse(buffer);
    if (reply.contains("err")) throw std::runtime_error("script failed: " + reply["err"].get<std::string>());
    return reply["ok"];
  }
  Json invoke(const std::string& command, const Json& args = Json::object()) {
    const std::string message = Json{{"kind", "invoke"}, {"name", command}, {"args", args}}.dump();
    return script("return JSON.parse(await window.webkit.messageHandlers.quillet.postMessage(" +
                  Json(message).dump() + "))");
  }

 private:
  int fd_ = -1;
  FILE* replies_ = nullptr;
  int id_ = 0;
};

class Desktop {
 public:
  Desktop() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("no display: run inside e2e/session.sh");
  }
  ~Desktop() { XCloseDisplay(display_); }

  void key(KeySym symbol, bool press) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), press, CurrentTime);
    XSync(display_, False);
  }
  std::vector<unsigned long> property(unsigned long window, const char* name, Atom type) {
    Atom actual;
    int format;
    unsigned long count, remaining;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 1024, False, type, &actual, &format,
                       &count, &remaining, &data);
    std::vector<unsigned long> values;
    if (data) values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return values;
  }
  unsigned long active_window() {
    const auto active = property(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.empty() ? 0 : active.front();
  }
  // The managed utility window of process `pid`: the panel, once it has been shown.
  unsigned long utility_window_of(pid_t pid) {
    const Atom utility = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_UTILITY", False);
    for (const auto window : property(DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW)) {
      const auto owner = property(window, "_NET_WM_PID", XA_CARDINAL);
      const auto types = property(window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
      if (!owner.empty() && owner.front() == static_cast<unsigned long>(pid) && !types.empty() &&
          types.front() == utility) {
        return window;
      }
    }
    return 0;
  }
  bool viewable(unsigned long window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
  }

 private:
  Display* display_;
};

bool write_config(const quillet::testing::TempConfigHome& home) {
  quillet::testing::write_file(home.folder() / "config.json", R"({"wizardCompleted": true})");
  return true;
}

struct Session {
  quillet::testing::TempConfigHome home;
  bool configured = write_config(home);
  Desktop desktop;
  Target target{"hello brave new world", true};
  std::string hook_path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bench-hook.sock";
  Child quillet{{std::string(QUILLET_BIN_DIR) + "/quillet-hooked"}, {"QUILLET_DEBUG_HOOK=" + hook_path}};
  Hook hook{hook_path};
  unsigned long panel = 0;
  std::uint64_t gen = 0;

  void focus(Target& app) {
    app.command("focus");
    wait_for([&] { return desktop.active_window() == app.window; }, "the target's focus");
  }
  void press_hotkey() {
    desktop.key(XK_Control_L, true);
    desktop.key(XK_Shift_L, true);
    desktop.key(XK_space, true);
  }
  void release_hotkey() {
    desktop.key(XK_space, false);
    desktop.key(XK_Shift_L, false);
    desktop.key(XK_Control_L, false);
  }
  // The page's clock when the panel-open of generation `g` reached it.
  double panel_open_at(std::uint64_t g) {
    std::optional<double> at;
    wait_for([&] {
      for (const auto& event : hook.script("return window.__benchEvents")) {
        if (event["name"] == "quillet://panel-open" && event["gen"] == g) at = event["at"].get<double>();
      }
      return at.has_value();
    }, "panel-open");
    return *at;
  }
  void hide_panel() {
    hook.invoke("panel_hide");
    wait_for([&] { return !panel || !desktop.viewable(panel); }, "the panel to hide");
    // The page answers losing the focus with a panel_hide of its own; let it land before
    // the next opening, as it does at human speed.
    std::this_thread::sleep_for(300ms);
  }
};

constexpr const char* kRecordEvents = R"JS(
  const bridge = window.__quilletBridge;
  window.__benchEvents = [];
  const deliver = bridge.deliver;
  bridge.deliver = (message) => {
    if (message.type === 'event') window.__benchEvents.push({name: message.name, gen: message.payload.gen,
                                                              at: performance.timeOrigin + performance.now()});
    return deliver(message);
  };
  return true;
)JS";

void measure_hotkey(Session& s) {
  // A first show finds the panel's window.
  s.focus(s.target);
  s.press_hotkey();
  s.release_hotkey();
  wait_for([&] { return (s.panel = s.desktop.utility_window_of(s.quillet.pid())) != 0; }, "the panel's window");
  s.gen = 1;
  s.hide_panel();

  std::vector<double> mapped, page;
  for (int round = 0; round < kRounds; ++round) {
    s.focus(s.target);
    const double pressed_at = epoch_ms();
    const auto start = Clock::now();
    s.press_hotkey();
    wait_for([&] { return s.desktop.viewable(s.panel); }, "the panel to map");
    mapped.push_back(ms_since(start));
    s.release_hotkey();
    page.push_back(s.panel_open_at(++s.gen) - pressed_at);
    s.hide_panel();
  }
  report("hotkey press -> panel window mapped", mapped);
  report("hotkey press -> page received panel-open", page);
}

void measure_capture(Session& s, Target& app, const char* what, const std::string& select, const char* expected) {
  // The application the panel was summoned from is the one captured.
  s.focus(app);
  s.press_hotkey();
  s.release_hotkey();
  wait_for([&] { return s.desktop.viewable(s.panel); }, "the panel");
  s.hide_panel();
  ++s.gen;
  // The panel page's own selection took the primary selection, and GTK dropped the target's.
  app.command(select);
  s.focus(app);
  std::vector<double> round_trip, recorded;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    const Json reply = s.hook.invoke("capture_selection");
    round_trip.push_back(ms_since(start));
    const Json diag = Json::parse(s.hook.invoke("last_capture_diag")["ok"].get<std::string>());
    if (reply["ok"] != expected) throw std::runtime_error("round " + std::to_string(round) + " captured " + reply.dump() + " " + diag.dump());
    recorded.push_back(diag["durationMs"]);
  }
  report((std::string(what) + " (command round trip)").c_str(), round_trip);
  report((std::string(what) + " (durationMs recorded)").c_str(), recorded);
}

void measure_paste(Session& s) {
  // Paste-back goes to the application the panel was summoned from.
  s.focus(s.target);
  s.press_hotkey();
  s.release_hotkey();
  wait_for([&] { return s.desktop.viewable(s.panel); }, "the panel");
  s.target.command("select 0 0");
  std::vector<double> posted, arrived;
  for (int round = 0; round < kRounds; ++round) {
    s.target.command("set-text x");
    const auto start = Clock::now();
    s.hook.invoke("paste_back", {{"text", "pasted"}});
    posted.push_back(ms_since(start));
    wait_for([&] { return s.target.command("text")["text"] != "x"; }, "the paste");
    arrived.push_back(ms_since(start));
  }
  report("paste_back command -> keystroke posted", posted);
  report("paste_back command -> text in the target", arrived);
}

}  // namespace

int main() {
  try {
    Session s;
    wait_for([&] { return s.hook.script("return !!window.__quilletBridge && document.readyState === 'complete'") == true; },
             "the panel page");
    s.hook.script(kRecordEvents);
    const auto start = Clock::now();
    s.hook.script("return 1");
    std::printf("(test hook round trip: %.2f ms)\n", ms_since(start));

    measure_hotkey(s);
    measure_capture(s, s.target, "capture through AT-SPI", "select 6 11", "brave");
    Target silent("alpha beta gamma", false);
    measure_capture(s, silent, "capture through the Ctrl+C fallback", "select 6 10", "beta");
    measure_paste(s);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_desktop_latency: %s\n", error.what());
    return 1;
  }
  return 0;
}
