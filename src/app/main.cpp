// Quillet: transform selected text from any application.
#include "platform/linux/app.hpp"

#include <gtk/gtk.h>

#ifdef QUILLET_PANEL_SCRIPT_HOOK
#include "panel_script_hook.hpp"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void warn_about_wayland() {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (session && std::strcmp(session, "wayland") == 0) {
    std::fprintf(stderr,
                 "quillet: running through XWayland — the global hotkey, selection capture and paste-back only "
                 "reach X11 applications in a Wayland session\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The pages are small and mostly idle: JavaScriptCore's interpreter serves them well, and
  // without the JIT the web process stays about 20 MB smaller. The web process inherits this.
  g_setenv("JSC_useJIT", "false", FALSE);
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr,
                 "quillet: no graphical display found — Quillet needs an X11 desktop session (is DISPLAY set?)\n");
    return 1;
  }
  warn_about_wayland();
  auto app = std::make_unique<quillet::linux_backend::App>();
#ifdef QUILLET_PANEL_SCRIPT_HOOK
  std::unique_ptr<quillet::linux_backend::PanelScriptHook> hook;
  app->when_panel_ready([&hook](WebKitWebView* view) {
    hook = quillet::linux_backend::PanelScriptHook::from_environment(view);
  });
#endif
  const int status = app->run(argc, argv);
  // Quit ends the program at once: relays and command steps still running end with the process.
  std::fflush(nullptr);
  std::_Exit(status);
}
