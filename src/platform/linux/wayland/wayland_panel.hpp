// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/web/web_window.hpp"
#include "platform/panel_surface.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <optional>

namespace quillet::linux_backend {

// The panel's GTK window on a Wayland compositor: an overlay surface of the layer shell
// where the compositor offers one (placed by Quillet, given the keyboard only when the
// panel takes it), else an ordinary undecorated window that the compositor places. Either
// way it hides itself once it has lost the keyboard for good, except to a dialog the desktop
// shows on Quillet's behalf (`desktop_asks` says while one may be up): the panel then waits
// and takes the keyboard back once the dialog is gone.
class WaylandPanel final : public platform::PanelSurface {
 public:
  WaylandPanel(WebWindow& window, std::function<bool()> desktop_asks);
  WaylandPanel(const WaylandPanel&) = delete;
  WaylandPanel& operator=(const WaylandPanel&) = delete;
  ~WaylandPanel() override;

  // Whether the panel is a layer-shell overlay.
  bool layered() const { return layered_; }

  void set_compact_size() override;
  std::optional<platform::PixelRect> monitor_near(std::optional<platform::WindowId> near) override;
  std::optional<platform::PixelSize> outer_size() override;
  void move_to(int x, int y) override;
  void bring_forward() override;
  void take_focus() override;
  void hide() override;
  bool visible() override;

 private:
  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static void on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self);
  static void on_active_changed(GObject* window, GParamSpec*, gpointer self);
  static gboolean check_still_inactive(gpointer self);
  void cancel_hide_check();
  int scale() const;

  WebWindow& window_;
  bool layered_;
  GdkMonitor* monitor_ = nullptr;
  std::optional<platform::PixelSize> requested_size_;
  std::optional<platform::PixelSize> shaped_size_;
  std::function<bool()> desktop_asks_;
  bool was_active_ = false;
  // The keyboard went to the desktop's dialog while the panel showed.
  bool waited_for_dialog_ = false;
  guint hide_check_ = 0;
  // An ordinary window brought forward, to map once the panel takes the keyboard.
  bool awaiting_keyboard_ = false;
};

}  // namespace quillet::linux_backend
