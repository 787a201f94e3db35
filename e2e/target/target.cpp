// SPDX-License-Identifier: GPL-3.0-or-later
// A small GTK application for the desktop end-to-end tests: one text field whose content
// and selection the tests control and read through line commands on standard input.
//
//   quillet-e2e-target [--text TEXT] [--title TITLE] [--class NAME] [--terminal] [--backdrop COLOUR]
//                      [--wayland] [--read-only] [--copy-delay MS]
//
// --wayland runs it as a native Wayland client where WAYLAND_DISPLAY names a compositor
// (window ids are then 0, and the X11-only commands answer an error). --read-only makes the
// field's text selectable but not editable. --copy-delay answers a copy (Ctrl+C) late, as a
// busy browser does: the text selected at the keystroke goes on the clipboard MS later.
// --backdrop makes the window an undecorated plain surface of that CSS colour covering the
// screen, for looking at the panel over a light or a dark application.
// --class sets the window's class and instance name; --terminal makes it behave like a
// terminal emulator: Ctrl+Shift+C and Ctrl+Shift+V copy and paste, plain Ctrl+C (counted as
// an interrupt of the running program), Ctrl+V and Ctrl+Insert go to the "shell" and copy
// nothing. Every answer is one JSON line on standard output:
//   select START END   selects characters START..END     {"ok":true}
//   text               the field's content               {"text":"…"}
//   active             whether the window has the keyboard {"active":…}
//   set-text TEXT      replaces the field's content      {"ok":true}
//   selection          the selected range, if any         {"start":…,"end":…} or {"start":null}
//   focus              presents the window               {"ok":true}
//   own-clipboard TEXT puts TEXT on the clipboard, with a second, private format
//                                                        {"ok":true}
//   read-clipboard     what the clipboard holds          {"targets":[…],"text":…,"marker":…}
//   composited         whether a compositing manager runs  {"composited":…}
//   grab-key KEYCODE MODS  grabs a key combination on the root window, as another
//                      application holding a global shortcut would  {"ok":true}
//   late-copies        how many late copies have reached the clipboard  {"copies":…}
//   interrupts         how many Ctrl+C reached the "shell" (--terminal)  {"interrupts":…}
//   quit
// At start it prints {"ready":true,"pid":…,"window":…} once its window is on screen.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

namespace {

using Json = nlohmann::json;

constexpr const char* kMarkerTarget = "application/x-quillet-test-marker";

struct Target {
  GtkWindow* window = nullptr;
  GtkEntry* entry = nullptr;
  bool terminal = false;
  guint copy_delay_ms = 0;
  int late_copies = 0;
  int interrupts = 0;
};

void answer(const Json& reply) {
  std::printf("%s\n", reply.dump().c_str());
  std::fflush(stdout);
}

struct ClipboardOffer {
  std::string text;
};

void serve_offer(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* offer = static_cast<ClipboardOffer*>(data);
  if (info == 1) {
    const std::string marker = "marker:" + offer->text;
    gtk_selection_data_set(selection, gdk_atom_intern_static_string(kMarkerTarget), 8,
                           reinterpret_cast<const guchar*>(marker.data()), static_cast<gint>(marker.size()));
  } else {
    gtk_selection_data_set_text(selection, offer->text.c_str(), -1);
  }
}

void forget_offer(GtkClipboard*, gpointer data) { delete static_cast<ClipboardOffer*>(data); }

void own_clipboard(const std::string& text) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string(kMarkerTarget), 0, 1);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, static_cast<guint>(count),
                              serve_offer, forget_offer, new ClipboardOffer{text});
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
}

Json read_clipboard() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  Json reply{{"targets", Json::array()}, {"text", nullptr}, {"marker", nullptr}};
  GdkAtom* atoms = nullptr;
  gint count = 0;
  if (gtk_clipboard_wait_for_targets(clipboard, &atoms, &count)) {
    for (gint i = 0; i < count; ++i) {
      gchar* name = gdk_atom_name(atoms[i]);
      reply["targets"].push_back(name);
      g_free(name);
    }
    g_free(atoms);
  }
  if (gchar* text = gtk_clipboard_wait_for_text(clipboard)) {
    reply["text"] = text;
    g_free(text);
  }
  if (GtkSelectionData* marker =
          gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern_static_string(kMarkerTarget))) {
    gint length = 0;
    const guchar* data = gtk_selection_data_get_data_with_length(marker, &length);
    if (length >= 0) reply["marker"] = std::string(reinterpret_cast<const char*>(data), length);
    gtk_selection_data_free(marker);
  }
  return reply;
}

struct LateCopy {
  Target* target;
  std::string text;
};

gboolean finish_late_copy(gpointer data) {
  std::unique_ptr<LateCopy> copy(static_cast<LateCopy*>(data));
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), copy->text.c_str(), -1);
  ++copy->target->late_copies;
  return G_SOURCE_REMOVE;
}

void copy_late(GtkEntry* entry, gpointer data) {
  g_signal_stop_emission_by_name(entry, "copy-clipboard");
  gint start = 0, end = 0;
  if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end)) return;
  gchar* text = gtk_editable_get_chars(GTK_EDITABLE(entry), start, end);
  auto* target = static_cast<Target*>(data);
  g_timeout_add(target->copy_delay_ms, finish_late_copy, new LateCopy{target, text});
  g_free(text);
}

bool on_x11() { return GDK_IS_X11_DISPLAY(gdk_display_get_default()); }

Json grab_key(int keycode, unsigned modifiers) {
  GdkDisplay* display = gdk_display_get_default();
  if (!on_x11()) return Json{{"error", "not an X11 display"}};
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  XGrabKey(xdisplay, keycode, modifiers, DefaultRootWindow(xdisplay), False, GrabModeAsync, GrabModeAsync);
  const int error = gdk_x11_display_error_trap_pop(display);
  return error ? Json{{"error", error}} : Json{{"ok", true}};
}

void run_command(Target& target, const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "select") {
    int start = 0, end = 0;
    words >> start >> end;
    gtk_widget_grab_focus(GTK_WIDGET(target.entry));
    gtk_editable_select_region(GTK_EDITABLE(target.entry), start, end);
    return answer({{"ok", true}});
  }
  if (command == "text") return answer({{"text", gtk_entry_get_text(target.entry)}});
  if (command == "selection") {
    gint start = 0, end = 0;
    if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(target.entry), &start, &end)) return answer({{"start", nullptr}});
    return answer({{"start", start}, {"end", end}});
  }
  if (command == "set-text") {
    std::string text;
    std::getline(words >> std::ws, text);
    gtk_entry_set_text(target.entry, text.c_str());
    return answer({{"ok", true}});
  }
  if (command == "focus") {
    if (on_x11()) {
      gtk_window_present_with_time(target.window,
                                   gdk_x11_get_server_time(gtk_widget_get_window(GTK_WIDGET(target.window))));
    } else {
      gtk_window_present(target.window);
    }
    return answer({{"ok", true}});
  }
  if (command == "own-clipboard") {
    std::string text;
    std::getline(words >> std::ws, text);
    own_clipboard(text);
    return answer({{"ok", true}});
  }
  if (command == "read-clipboard") return answer(read_clipboard());
  if (command == "composited") return answer({{"composited", static_cast<bool>(gdk_screen_is_composited(gdk_screen_get_default()))}});
  if (command == "grab-key") {
    int keycode = 0;
    unsigned modifiers = 0;
    words >> keycode >> modifiers;
    return answer(grab_key(keycode, modifiers));
  }
  if (command == "active") return answer({{"active", static_cast<bool>(gtk_window_is_active(target.window))}});
  if (command == "late-copies") return answer({{"copies", target.late_copies}});
  if (command == "interrupts") return answer({{"interrupts", target.interrupts}});
  if (command == "quit") {
    answer({{"ok", true}});
    gtk_main_quit();
    return;
  }
  answer({{"error", "unknown command " + command}});
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
  gchar* line = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  std::string text = line ? line : "";
  g_free(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) run_command(*static_cast<Target*>(data), text);
  return G_SOURCE_CONTINUE;
}

// As in terminal emulators: Ctrl+Shift+C/V copy and paste, Ctrl+C/V and Ctrl+Insert reach the
// "shell".
gboolean on_terminal_key(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  const auto modifiers = event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK);
  const guint key = gdk_keyval_to_lower(event->keyval);
  if (modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && key == GDK_KEY_c) {
    g_signal_emit_by_name(widget, "copy-clipboard");
    return TRUE;
  }
  if (modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && key == GDK_KEY_v) {
    g_signal_emit_by_name(widget, "paste-clipboard");
    return TRUE;
  }
  if (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_c) ++static_cast<Target*>(data)->interrupts;
  return modifiers == GDK_CONTROL_MASK && (key == GDK_KEY_c || key == GDK_KEY_v || key == GDK_KEY_Insert);
}

gboolean announce_ready(GtkWidget* widget, GdkEvent*, gpointer) {
  answer({{"ready", true},
          {"pid", static_cast<long>(::getpid())},
          {"window", on_x11() ? static_cast<unsigned long>(gdk_x11_window_get_xid(gtk_widget_get_window(widget))) : 0ul}});
  return FALSE;
}

void cover_screen(GtkWindow* window, const std::string& colour) {
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rules = "* { background: " + colour + "; color: " + colour +
                            "; border: none; box-shadow: none; outline: none; caret-color: " + colour + "; }";
  gtk_css_provider_load_from_data(css, rules.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_USER);
  g_object_unref(css);
  GdkRectangle area{};
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_default_size(window, area.width, area.height);
  gtk_window_move(window, area.x, area.y);
}

}  // namespace

int main(int argc, char** argv) {
  std::string text = "hello brave new world";
  std::string title = "Quillet Test Target";
  std::string window_class;
  bool terminal = false;
  std::string backdrop;
  bool wayland = false;
  bool read_only = false;
  guint copy_delay_ms = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--terminal") terminal = true;
    if (arg == "--wayland") wayland = true;
    if (arg == "--read-only") read_only = true;
    if (i + 1 < argc && arg == "--text") text = argv[++i];
    else if (i + 1 < argc && arg == "--title") title = argv[++i];
    else if (i + 1 < argc && arg == "--class") window_class = argv[++i];
    else if (i + 1 < argc && arg == "--backdrop") backdrop = argv[++i];
    else if (i + 1 < argc && arg == "--copy-delay") copy_delay_ms = static_cast<guint>(std::stoul(argv[++i]));
  }
  if (!window_class.empty()) {
    g_set_prgname(window_class.c_str());
    gdk_set_program_class(window_class.c_str());
  }
  gdk_set_allowed_backends(wayland ? "wayland" : "x11");
  gtk_init(&argc, &argv);

  Target target;
  target.terminal = terminal;
  target.copy_delay_ms = copy_delay_ms;
  target.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(target.window, title.c_str());
  gtk_window_set_default_size(target.window, 480, 80);
  target.entry = GTK_ENTRY(gtk_entry_new());
  gtk_entry_set_text(target.entry, text.c_str());
  if (read_only) gtk_editable_set_editable(GTK_EDITABLE(target.entry), FALSE);
  if (terminal) g_signal_connect(target.entry, "key-press-event", G_CALLBACK(on_terminal_key), &target);
  if (copy_delay_ms > 0) g_signal_connect(target.entry, "copy-clipboard", G_CALLBACK(copy_late), &target);
  gtk_container_add(GTK_CONTAINER(target.window), GTK_WIDGET(target.entry));
  if (!backdrop.empty()) cover_screen(target.window, backdrop);
  g_signal_connect(target.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(target.window, "map-event", G_CALLBACK(announce_ready), nullptr);

  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, &target);
  gtk_widget_show_all(GTK_WIDGET(target.window));
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
