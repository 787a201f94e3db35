// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/services/tray.hpp"

#include "persistence/config_io.hpp"

#include <cairo.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#undef Status
#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace quillet::linux_backend {

namespace {

constexpr const char* kTrayId = "quillet-tray";
constexpr const char* kIconName = "quillet-tray";
constexpr const char* kInstalledIconName = "dev.quillet.Quillet-symbolic";
constexpr int kIconSize = 44;
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
// At login the desktop's panel may come up after Quillet; its tray is not missing yet.
constexpr guint kHostGraceSeconds = 5;

// Without a status-notifier watcher the indicator library falls back to the older system
// tray, which exists when some client owns the screen's tray selection.
bool system_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
  return XGetSelectionOwner(xdisplay, XInternAtom(xdisplay, selection.c_str(), False)) != None;
}

// A monochrome quill nib on transparency, so light and dark panels both show it.
void draw_icon(cairo_t* cr) {
  cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 1.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, 3.5);
  cairo_move_to(cr, 34, 6);
  cairo_curve_to(cr, 20, 8, 11, 20, 10, 34);
  cairo_curve_to(cr, 24, 32, 36, 22, 38, 8);
  cairo_close_path(cr);
  cairo_stroke(cr);
  cairo_move_to(cr, 10, 34);
  cairo_line_to(cr, 6, 40);
  cairo_stroke(cr);
  cairo_move_to(cr, 14, 30);
  cairo_line_to(cr, 30, 12);
  cairo_stroke(cr);
}

Result<std::filesystem::path> write_icon() {
  const std::filesystem::path folder = std::filesystem::path(g_get_user_cache_dir()) / kApplicationId / "icons";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return Result<std::filesystem::path>::failure("cannot create " + folder.string() + ": " + error.message());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconSize, kIconSize);
  cairo_t* cr = cairo_create(surface);
  draw_icon(cr);
  cairo_destroy(cr);
  const auto file = folder / (std::string(kIconName) + ".png");
  const cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    return Result<std::filesystem::path>::failure("cannot write the tray icon: " +
                                                  std::string(cairo_status_to_string(status)));
  }
  return folder;
}

// An indicator without the older system tray's fallback icon: that tray exists only on X11,
// and elsewhere GTK's status icon has no widget and complains at each update.
struct TrayOnlyIndicator {
  AppIndicator parent;
};
struct TrayOnlyIndicatorClass {
  AppIndicatorClass parent_class;
};
G_DEFINE_TYPE(TrayOnlyIndicator, tray_only_indicator, APP_INDICATOR_TYPE)

void tray_only_indicator_class_init(TrayOnlyIndicatorClass* klass) {
  APP_INDICATOR_CLASS(klass)->fallback = nullptr;
  APP_INDICATOR_CLASS(klass)->unfallback = nullptr;
}

void tray_only_indicator_init(TrayOnlyIndicator*) {}

AppIndicator* new_indicator(const char* icon_name, const char* icon_folder) {
  GdkDisplay* display = gdk_display_get_default();
  const GType type = display && GDK_IS_X11_DISPLAY(display) ? APP_INDICATOR_TYPE : tray_only_indicator_get_type();
  if (!icon_folder) {
    return APP_INDICATOR(g_object_new(type, "id", kTrayId, "category", "ApplicationStatus", "icon-name", icon_name,
                                      nullptr));
  }
  return APP_INDICATOR(g_object_new(type, "id", kTrayId, "category", "ApplicationStatus", "icon-name", icon_name,
                                    "icon-theme-path", icon_folder, nullptr));
}

void add_item(GtkMenuShell* menu, const char* text, const char* id, Tray::ItemHandler* handler) {
  GtkWidget* item = gtk_menu_item_new_with_label(text);
  g_object_set_data_full(G_OBJECT(item), "quillet-item-id", g_strdup(id), g_free);
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer data) {
                     const auto* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(activated),
                                                                                       "quillet-item-id"));
                     (*static_cast<Tray::ItemHandler*>(data))(item_id);
                   }),
                   handler);
  gtk_menu_shell_append(menu, item);
}

}  // namespace

Tray::~Tray() {
  if (grace_timer_) g_source_remove(grace_timer_);
  if (host_watch_) g_bus_unwatch_name(host_watch_);
  if (indicator_) g_object_unref(indicator_);
}

void Tray::watch_for_host(std::function<void()> on_unseen) {
  on_unseen_ = std::move(on_unseen);
  host_watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) { static_cast<Tray*>(self)->host_seen_ = true; },
      nullptr, this, nullptr);
  grace_timer_ = g_timeout_add_seconds(kHostGraceSeconds, on_grace_over, this);
}

gboolean Tray::on_grace_over(gpointer data) {
  auto* self = static_cast<Tray*>(data);
  self->grace_timer_ = 0;
  if (!self->host_seen_ && !system_tray_present()) self->on_unseen_();
  return G_SOURCE_REMOVE;
}

Status Tray::create(ItemHandler on_item) {
  on_item_ = std::move(on_item);
  GtkWidget* menu = gtk_menu_new();
  add_item(GTK_MENU_SHELL(menu), "Settings\u2026", "settings", &on_item_);
  add_item(GTK_MENU_SHELL(menu), "Quit Quillet", "quit", &on_item_);
  gtk_widget_show_all(menu);
  // An installed copy has its symbolic icon in the theme, which tray hosts recolour to fit.
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kInstalledIconName)) {
    indicator_ = new_indicator(kInstalledIconName, nullptr);
  } else {
    auto icon_folder = write_icon();
    if (!icon_folder.ok()) return Status::failure(icon_folder.error());
    indicator_ = new_indicator(kIconName, icon_folder.value().c_str());
  }
  if (!indicator_) return Status::failure("the tray icon could not be created");
  app_indicator_set_title(indicator_, "Quillet");
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return Done{};
}

}  // namespace quillet::linux_backend
