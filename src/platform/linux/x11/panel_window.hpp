// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/web/web_window.hpp"
#include "platform/panel_surface.hpp"

#include <gtk/gtk.h>

namespace quillet::linux_backend {

inline constexpr std::string_view kNoVibrancyLine =
    "quillet: native panel vibrancy unavailable, keeping the CSS-only appearance: ";

// The panel's GTK window made into a floating panel: undecorated, above everything, on
// every workspace, out of the taskbar and pager, translucent where a compositor runs.
// It hides itself when the window manager activates another window.
class PanelWindow final : public platform::PanelSurface {
 public:
  explicit PanelWindow(WebWindow& window);
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;
  ~PanelWindow() override;

  void set_compact_size() override;
  std::optional<platform::PixelRect> monitor_near(std::optional<platform::WindowId> near) override;
  std::optional<platform::PixelSize> outer_size() override;
  void move_to(int x, int y) override;
  void bring_forward() override;
  void take_focus() override;
  void hide() override;
  bool visible() override;

 private:
  // Translucent where a compositor runs, opaque elsewhere; a compositor may start or stop
  // while Quillet runs (at login, typically after it), so each show checks again.
  void match_compositor();
  void make_translucent();
  void make_opaque(const char* reason);
  static void on_realize(GtkWidget* widget, gpointer self);
  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static void on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self);
  // Cuts the window (or, when translucent, only its input) to the sheet's rounded outline.
  void match_shape();
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  void active_window_changed();
  int scale() const;
  // A web view's first paint costs about a second (its compositing is set up then): once the
  // page has loaded, the panel is mapped once off-screen, out of the window manager's hands,
  // so that the user's first opening paints as fast as later ones.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void warm_up();
  void end_warm_up();
  static gboolean on_warm_draw(GtkWidget* view, cairo_t* cr, gpointer self);
  static gboolean on_warm_up_done(gpointer self);

  WebWindow& window_;
  GdkWindow* root_;
  bool was_active_ = false;
  std::optional<platform::PixelSize> requested_size_;
  std::optional<bool> translucent_;
  bool told_opaque_ = false;
  std::optional<platform::PixelSize> shaped_size_;
  std::optional<bool> shaped_translucent_;
  bool warmed_ = false;
  bool warming_ = false;
  guint warm_bound_ = 0;
  int warm_draws_ = 0;
  gulong warm_draw_handler_ = 0;
};

}  // namespace quillet::linux_backend
