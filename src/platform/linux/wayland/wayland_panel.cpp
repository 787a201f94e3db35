// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wayland/wayland_panel.hpp"

#include "platform/linux/web/panel_shape.hpp"
#include "platform/linux/web/primary_claims.hpp"

#include <gtk-layer-shell.h>

#include <utility>

namespace quillet::linux_backend {

namespace {

// A compositor that makes a new virtual keyboard sends the focused surface a leave and an
// enter at once: only a loss of the keyboard that lasts this long hides the panel.
constexpr guint kInactiveBeforeHideMs = 250;

}  // namespace

WaylandPanel::WaylandPanel(WebWindow& window, std::function<bool()> desktop_asks)
    : window_(window), layered_(gtk_layer_is_supported()), desktop_asks_(std::move(desktop_asks)) {
  GtkWindow* panel = window_.window();
  gtk_window_set_decorated(panel, FALSE);
  gtk_window_set_skip_taskbar_hint(panel, TRUE);
  gtk_window_set_skip_pager_hint(panel, TRUE);
  // Wayland compositors always composite: the page's glass shows what lies behind.
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(panel));
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(panel), rgba);
  window_.set_translucent(true);
  gtk_widget_set_app_paintable(GTK_WIDGET(panel), TRUE);
  g_signal_connect(panel, "draw", G_CALLBACK(on_draw), this);
  g_signal_connect(panel, "size-allocate", G_CALLBACK(on_size_allocate), this);
  g_signal_connect(panel, "notify::is-active", G_CALLBACK(on_active_changed), this);
  if (layered_) {
    gtk_layer_init_for_window(panel);
    gtk_layer_set_layer(panel, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_namespace(panel, "quillet-panel");
    gtk_layer_set_anchor(panel, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    gtk_layer_set_anchor(panel, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    gtk_layer_set_keyboard_mode(panel, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    window_.size_by_request();
  } else {
    gtk_window_set_type_hint(panel, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_keep_above(panel, TRUE);
    gtk_window_set_position(panel, GTK_WIN_POS_CENTER_ALWAYS);
  }
}

WaylandPanel::~WaylandPanel() { cancel_hide_check(); }

gboolean WaylandPanel::on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  return FALSE;
}

void WaylandPanel::on_size_allocate(GtkWidget* widget, GdkRectangle*, gpointer data) {
  auto* self = static_cast<WaylandPanel*>(data);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  if (width <= 0 || height <= 0) return;
  if (self->shaped_size_ && self->shaped_size_->width == width && self->shaped_size_->height == height) return;
  self->shaped_size_ = platform::PixelSize{width, height};
  // Clicks on the transparent corners go to the window underneath.
  cairo_region_t* sheet = rounded_region(width, height, kCornerRadius);
  gtk_widget_input_shape_combine_region(widget, sheet);
  cairo_region_destroy(sheet);
}

void WaylandPanel::on_active_changed(GObject* window, GParamSpec*, gpointer data) {
  auto* self = static_cast<WaylandPanel*>(data);
  const bool active = gtk_window_is_active(GTK_WINDOW(window));
  if (active) {
    self->was_active_ = true;
    self->cancel_hide_check();
    return;
  }
  if (!self->was_active_ || !self->visible() || self->hide_check_) return;
  self->hide_check_ = g_timeout_add(kInactiveBeforeHideMs, check_still_inactive, self);
}

gboolean WaylandPanel::check_still_inactive(gpointer data) {
  auto* self = static_cast<WaylandPanel*>(data);
  if (gtk_window_is_active(self->window_.window()) || !self->visible()) {
    self->hide_check_ = 0;
    self->waited_for_dialog_ = false;
    return G_SOURCE_REMOVE;
  }
  // The desktop asks the user for Quillet (the remote-desktop consent): the capture in the
  // panel is not the user's to lose over it.
  if (self->desktop_asks_ && self->desktop_asks_()) {
    self->waited_for_dialog_ = true;
    return G_SOURCE_CONTINUE;
  }
  self->hide_check_ = 0;
  if (std::exchange(self->waited_for_dialog_, false)) {
    self->take_focus();
  } else {
    self->hide();
  }
  return G_SOURCE_REMOVE;
}

void WaylandPanel::cancel_hide_check() {
  if (hide_check_) g_source_remove(hide_check_);
  hide_check_ = 0;
  waited_for_dialog_ = false;
}

int WaylandPanel::scale() const {
  return monitor_ ? gdk_monitor_get_scale_factor(monitor_) : 1;
}

void WaylandPanel::set_compact_size() {
  window_.resize(kCompactWidth, kCompactHeight);
  requested_size_ = platform::PixelSize{kCompactWidth, kCompactHeight};
}

std::optional<platform::PixelRect> WaylandPanel::monitor_near(std::optional<platform::WindowId>) {
  // Wayland tells no client where other windows or the pointer are: the panel opens on the
  // monitor it was last on, else the first one.
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window_.window()));
  GdkMonitor* monitor = own ? gdk_display_get_monitor_at_window(display, own) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  monitor_ = monitor;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int factor = scale();
  return platform::PixelRect{area.x * factor, area.y * factor, area.width * factor, area.height * factor};
}

std::optional<platform::PixelSize> WaylandPanel::outer_size() {
  if (!requested_size_) return std::nullopt;
  return platform::PixelSize{requested_size_->width * scale(), requested_size_->height * scale()};
}

void WaylandPanel::move_to(int x, int y) {
  if (!layered_ || !monitor_) return;  // an ordinary window is placed by the compositor
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor_, &area);
  GtkWindow* panel = window_.window();
  gtk_layer_set_monitor(panel, monitor_);
  gtk_layer_set_margin(panel, GTK_LAYER_SHELL_EDGE_LEFT, x / scale() - area.x);
  gtk_layer_set_margin(panel, GTK_LAYER_SHELL_EDGE_TOP, y / scale() - area.y);
}

void WaylandPanel::bring_forward() {
  GtkWindow* panel = window_.window();
  was_active_ = false;
  cancel_hide_check();
  refuse_primary_claims(true);
  // The application underneath keeps the keyboard (and its focused text) until the capture
  // is done with it. An ordinary window gets the keyboard when it maps (GNOME gives it at
  // once), so it maps only then.
  if (!layered_) {
    awaiting_keyboard_ = true;
    return;
  }
  gtk_layer_set_keyboard_mode(panel, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  gtk_window_set_focus_on_map(panel, FALSE);
  gtk_widget_show_all(GTK_WIDGET(panel));
}

void WaylandPanel::take_focus() {
  GtkWindow* panel = window_.window();
  if (layered_) {
    // Before version 4 of the layer shell (KWin 5.27) a layer surface gets the keyboard only
    // exclusively; the panel then holds it until it hides.
    gtk_layer_set_keyboard_mode(panel, gtk_layer_get_protocol_version() >= 4 ? GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND
                                                                             : GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
  } else {
    awaiting_keyboard_ = false;
    gtk_widget_show_all(GTK_WIDGET(panel));
    gtk_window_present(panel);
  }
  gtk_widget_grab_focus(GTK_WIDGET(window_.view()));
}

void WaylandPanel::hide() {
  awaiting_keyboard_ = false;
  cancel_hide_check();
  was_active_ = false;
  if (layered_) gtk_layer_set_keyboard_mode(window_.window(), GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  window_.hide();
  refuse_primary_claims(false);
}

bool WaylandPanel::visible() { return awaiting_keyboard_ || window_.visible(); }

}  // namespace quillet::linux_backend
