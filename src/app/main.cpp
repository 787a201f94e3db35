// SPDX-License-Identifier: GPL-3.0-or-later
// Quillet: transform selected text from any application.
#include "app/launch_extension.hpp"
#include "core/command_line.hpp"
#include "core/script_command.hpp"
#include "platform/linux/cli/script_client.hpp"
#include "platform/linux/app/launcher.hpp"
#include "support/own_environment.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

// Settings for Quillet's own process and the WebKit processes it starts; programs started for
// the user do not inherit them.
void tune_own_processes() {
  using quillet::own_environment::set;
  // The pages are small and mostly idle: JavaScriptCore's interpreter serves them well, and
  // without the JIT the web process stays about 20 MB smaller.
  set("JSC_useJIT", "false");
  // Skia paints the pages' few small layers on the processor: the web process then holds no GL
  // context, which saves it 10-25 MB.
  set("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  // Without this, WebKit switches a page to composited mode when it sees fit (an animation, a
  // filter), and that mode composites through GL: software GL on most machines, about 50 MB more
  // in the web process, and slower frames.
  set("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  // Nothing in this process draws with GL, yet GDK opens GL at display setup and WebKit probes
  // for a render device and DMA-BUF support through EGL: each loads the whole GL driver (with
  // software GL, LLVM: about 25 MB). An unusable device path ends WebKit's probe early.
  set("GDK_GL", "disable");
  set("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  set("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null/none");
}

}  // namespace

int main(int argc, char** argv) {
  using quillet::LaunchRequest;
  const std::span<const char* const> args(argv + 1, argc > 0 ? argc - 1 : 0);
  // Scripting commands are clients of the running copy: they never become it.
  if (const auto script = quillet::parse_script_command(args)) {
    const int status = quillet::linux_backend::run_script_command(*script);
    std::fflush(nullptr);
    std::_Exit(status);
  }
  const LaunchRequest request = quillet::parse_command_line(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
  if (request == LaunchRequest::print_version) {
    std::fputs(quillet::version_text().c_str(), stdout);
    return 0;
  }
  if (request == LaunchRequest::print_help) {
    std::fputs(quillet::help_text().c_str(), stdout);
    return 0;
  }
  tune_own_processes();
  // A Wayland session gets a native Wayland client; X11 is the way only where no Wayland
  // compositor is named.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  gdk_set_allowed_backends(wayland && *wayland ? "wayland,x11" : "x11");
  auto launcher = std::make_unique<quillet::linux_backend::Launcher>(request, argc, argv);
  quillet::extend_launch(*launcher);
  const int status = launcher->run();
  // Quit ends the program at once: relays and command steps still running end with the process.
  std::fflush(nullptr);
  std::_Exit(status);
}
