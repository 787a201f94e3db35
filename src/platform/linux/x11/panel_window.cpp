// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/x11/panel_window.hpp"

#include "platform/linux/web/panel_shape.hpp"
#include "platform/linux/web/primary_claims.hpp"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace quillet::linux_backend {

namespace {

// Root coordinates are never negative: a window this far up and left is on no monitor, even
// at the page's tallest.
constexpr int kOffScreen = -4000;
// The warm-up ends when the page's first frame is drawn, or after this long whatever happened.
constexpr guint kWarmUpBoundMs = 5000;

std::optional<unsigned long> active_window_of(GdkDisplay* display) {
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(xdisplay, DefaultRootWindow(xdisplay),
                                        gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW"), 0, 1,
                                        False, XA_WINDOW, &type, &format, &count, &remaining, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  std::optional<unsigned long> active;
  if (status == Success && type == XA_WINDOW && format == 32 && count == 1) {
    active = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return active;
}

// The centre of an X window in root coordinates (physical pixels).
std::optional<std::pair<int, int>> window_centre(GdkDisplay* display, unsigned long window) {
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  Window root = None, child = None;
  int x = 0, y = 0, root_x = 0, root_y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  const bool found = XGetGeometry(xdisplay, window, &root, &x, &y, &width, &height, &border, &depth) &&
                     XTranslateCoordinates(xdisplay, window, root, 0, 0, &root_x, &root_y, &child);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (!found) return std::nullopt;
  return std::pair{root_x + static_cast<int>(width) / 2, root_y + static_cast<int>(height) / 2};
}

}  // namespace

PanelWindow::PanelWindow(WebWindow& window) : window_(window), root_(gdk_get_default_root_window()) {
  GtkWindow* panel = window_.window();
  gtk_window_set_decorated(panel, FALSE);
  // Left resizable: GTK sizes a fixed-size window by the web view's own request, which would
  // override the heights the page asks for. Without decorations the user cannot resize it anyway.
  gtk_window_set_type_hint(panel, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_keep_above(panel, TRUE);
  gtk_window_stick(panel);
  gtk_window_set_skip_taskbar_hint(panel, TRUE);
  gtk_window_set_skip_pager_hint(panel, TRUE);

  gtk_widget_set_app_paintable(GTK_WIDGET(panel), TRUE);
  g_signal_connect(panel, "draw", G_CALLBACK(on_draw), this);
  g_signal_connect(panel, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(panel, "size-allocate", G_CALLBACK(on_size_allocate), this);
  match_compositor();
  g_signal_connect(window_.view(), "load-changed", G_CALLBACK(on_load_changed), this);

  // Losing the focus to another window, as the window manager reports it, hides the panel.
  // Focus events are no good here: the hotkey's own key grab takes the focus away briefly.
  gdk_window_set_events(root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root_, on_root_event, this);
}

PanelWindow::~PanelWindow() {
  if (warm_bound_) g_source_remove(warm_bound_);
  if (window_.view()) g_signal_handlers_disconnect_by_data(window_.view(), this);
  gdk_window_remove_filter(root_, on_root_event, this);
}

void PanelWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<PanelWindow*>(data)->warm_up();
}

void PanelWindow::warm_up() {
  GtkWidget* panel = GTK_WIDGET(window_.window());
  if (warmed_ || gtk_widget_get_visible(panel)) return;
  warmed_ = true;
  warming_ = true;
  match_compositor();
  gtk_widget_realize(panel);
  // Override-redirect: the window manager neither places, focuses nor lists the window.
  gdk_window_set_override_redirect(gtk_widget_get_window(panel), TRUE);
  gtk_window_move(window_.window(), kOffScreen, kOffScreen);
  gtk_widget_show_all(panel);
  warm_bound_ = g_timeout_add(kWarmUpBoundMs, on_warm_up_done, this);
  // The view draws once as it maps, and again when the page's first frame arrives.
  warm_draws_ = 0;
  warm_draw_handler_ = g_signal_connect_after(window_.view(), "draw", G_CALLBACK(on_warm_draw), this);
}

gboolean PanelWindow::on_warm_draw(GtkWidget*, cairo_t*, gpointer data) {
  auto* self = static_cast<PanelWindow*>(data);
  // Ended from an idle callback, not while the view is still drawing.
  if (++self->warm_draws_ == 2 && self->warm_bound_) {
    g_source_remove(self->warm_bound_);
    self->warm_bound_ = g_idle_add(on_warm_up_done, self);
  }
  return FALSE;
}

gboolean PanelWindow::on_warm_up_done(gpointer data) {
  auto* self = static_cast<PanelWindow*>(data);
  self->warm_bound_ = 0;
  self->end_warm_up();
  return G_SOURCE_REMOVE;
}

void PanelWindow::end_warm_up() {
  if (!warming_) return;
  warming_ = false;
  g_signal_handler_disconnect(window_.view(), warm_draw_handler_);
  if (warm_bound_) g_source_remove(warm_bound_);
  warm_bound_ = 0;
  GtkWidget* panel = GTK_WIDGET(window_.window());
  gtk_widget_hide(panel);
  if (GdkWindow* own = gtk_widget_get_window(panel)) gdk_window_set_override_redirect(own, FALSE);
}

void PanelWindow::match_compositor() {
  GtkWidget* panel = GTK_WIDGET(window_.window());
  GdkScreen* screen = gtk_widget_get_screen(panel);
  const bool composited = gdk_screen_is_composited(screen);
  const bool translucent = composited && gdk_screen_get_rgba_visual(screen);
  if (translucent_ == translucent || gtk_widget_get_visible(panel)) return;
  // A window's visual is fixed once it exists on the display.
  if (gtk_widget_get_realized(panel)) gtk_widget_unrealize(panel);
  if (translucent) {
    make_translucent();
  } else {
    make_opaque(composited ? "the display offers no visual with an alpha channel"
                           : "no compositing manager is running, so the desktop cannot show translucent windows");
  }
  translucent_ = translucent;
  match_shape();
}

void PanelWindow::make_translucent() {
  GtkWidget* panel = GTK_WIDGET(window_.window());
  gtk_widget_set_visual(panel, gdk_screen_get_rgba_visual(gtk_widget_get_screen(panel)));
  window_.set_translucent(true);
}

void PanelWindow::make_opaque(const char* reason) {
  if (!told_opaque_) std::fprintf(stderr, "%s%s\n", std::string(kNoVibrancyLine).c_str(), reason);
  told_opaque_ = true;
  GtkWidget* panel = GTK_WIDGET(window_.window());
  gtk_widget_set_visual(panel, gdk_screen_get_system_visual(gtk_widget_get_screen(panel)));
  // Behind the page's glass: the colour the page asked for, its own theme's tint.
  window_.set_translucent(false);
}

void PanelWindow::on_realize(GtkWidget* widget, gpointer data) {
  if (static_cast<PanelWindow*>(data)->translucent_ != true) return;
  // Compositors that can blur what lies behind a window do so when asked by this property;
  // an empty region means the whole window.
  GdkWindow* window = gtk_widget_get_window(widget);
  gdk_property_change(window, gdk_atom_intern_static_string("_KDE_NET_WM_BLUR_BEHIND_REGION"),
                      gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE, nullptr, 0);
}

void PanelWindow::on_size_allocate(GtkWidget*, GdkRectangle*, gpointer data) {
  static_cast<PanelWindow*>(data)->match_shape();
}

void PanelWindow::match_shape() {
  GtkWidget* panel = GTK_WIDGET(window_.window());
  const int width = gtk_widget_get_allocated_width(panel);
  const int height = gtk_widget_get_allocated_height(panel);
  if (width <= 0 || height <= 0) return;
  if (shaped_size_ && shaped_size_->width == width && shaped_size_->height == height &&
      shaped_translucent_ == translucent_) {
    return;
  }
  shaped_size_ = platform::PixelSize{width, height};
  shaped_translucent_ = translucent_;
  cairo_region_t* sheet = rounded_region(width, height, kCornerRadius);
  // Clicks on the transparent corners go to the window underneath. Without a compositor the
  // corners would be painted square, so the window itself takes the sheet's outline; with
  // one, the page's antialiased edge looks better than the shape's stepped one.
  gtk_widget_input_shape_combine_region(panel, sheet);
  gtk_widget_shape_combine_region(panel, translucent_ == true ? nullptr : sheet);
  cairo_region_destroy(sheet);
}

gboolean PanelWindow::on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<PanelWindow*>(data);
  // Where the page has not painted yet (just after the window grew) the page's background
  // shows, not the desktop theme's.
  const GdkRGBA colour = self->translucent_ == true ? GdkRGBA{0, 0, 0, 0} : self->window_.opaque_background();
  gdk_cairo_set_source_rgba(cr, &colour);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  return FALSE;
}

GdkFilterReturn PanelWindow::on_root_event(GdkXEvent* raw, GdkEvent*, gpointer data) {
  const auto* event = static_cast<XEvent*>(raw);
  auto* self = static_cast<PanelWindow*>(data);
  if (event->type == PropertyNotify &&
      event->xproperty.atom ==
          gdk_x11_get_xatom_by_name_for_display(gdk_display_get_default(), "_NET_ACTIVE_WINDOW")) {
    self->active_window_changed();
  }
  return GDK_FILTER_CONTINUE;
}

void PanelWindow::active_window_changed() {
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window_.window()));
  if (!own || !visible()) return;
  const auto active = active_window_of(gdk_display_get_default());
  const bool active_now = active && *active == gdk_x11_window_get_xid(own);
  if (was_active_ && !active_now) hide();
  was_active_ = active_now;
}

int PanelWindow::scale() const { return gdk_window_get_scale_factor(root_); }

void PanelWindow::set_compact_size() {
  gtk_window_resize(window_.window(), kCompactWidth, kCompactHeight);
  requested_size_ = platform::PixelSize{kCompactWidth, kCompactHeight};
}

std::optional<platform::PixelRect> PanelWindow::monitor_near(std::optional<platform::WindowId> near) {
  GdkDisplay* display = gdk_display_get_default();
  const int factor = scale();
  std::optional<std::pair<int, int>> point;
  if (near) point = window_centre(display, static_cast<unsigned long>(*near));
  if (point) {
    point = std::pair{point->first / factor, point->second / factor};
  } else {
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), nullptr, &x, &y);
    point = std::pair{x, y};
  }
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, point->first, point->second);
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  return platform::PixelRect{area.x * factor, area.y * factor, area.width * factor, area.height * factor};
}

std::optional<platform::PixelSize> PanelWindow::outer_size() {
  // GTK applies a resize only later, and reports a hidden window's natural size instead;
  // the size just asked for is the one the window is about to have. Undecorated, the outer
  // size is the window's own.
  if (!requested_size_) return std::nullopt;
  return platform::PixelSize{requested_size_->width * scale(), requested_size_->height * scale()};
}

void PanelWindow::move_to(int x, int y) { gtk_window_move(window_.window(), x / scale(), y / scale()); }

void PanelWindow::bring_forward() {
  end_warm_up();
  GtkWindow* panel = window_.window();
  was_active_ = false;
  refuse_primary_claims(true);
  match_compositor();
  gtk_window_set_focus_on_map(panel, FALSE);
  gtk_widget_show_all(GTK_WIDGET(panel));
  gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(panel)));
}

void PanelWindow::take_focus() {
  GtkWindow* panel = window_.window();
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(panel));
  if (!own) return;
  gtk_window_present_with_time(panel, gdk_x11_get_server_time(own));
  gtk_widget_grab_focus(GTK_WIDGET(window_.view()));
}

void PanelWindow::hide() {
  end_warm_up();
  was_active_ = false;
  window_.hide();
  // Still refused: the page's claims reach this process late, and one landing now would take
  // the selection paste-back is about to replace. Another window of ours lifts it.
}

bool PanelWindow::visible() { return !warming_ && window_.visible(); }

}  // namespace quillet::linux_backend
