// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/panel.hpp"

#include <cmath>

namespace quillet {

std::optional<platform::FrontmostApp> FrontmostSlot::get() const {
  std::lock_guard lock(mutex_);
  return app_;
}

void FrontmostSlot::set(std::optional<platform::FrontmostApp> app) {
  std::lock_guard lock(mutex_);
  app_ = app;
}

double panel_position_factor(const std::optional<std::string>& position) {
  if (position == "top") return 0.2;
  if (position == "center") return 0.5;
  return 0.35;
}

bool capture_wanted(const std::optional<std::string>& prefill_from) {
  return prefill_from != "clipboard" && prefill_from != "off";
}

std::pair<int, int> panel_origin(const platform::PixelRect& monitor, const platform::PixelSize& outer, double factor) {
  const auto offset = static_cast<std::int32_t>(std::trunc(factor * monitor.height));
  const std::int32_t x = monitor.x + (monitor.width - outer.width) / 2;
  const std::int32_t y = monitor.y - outer.height / 2 + offset;
  return {x, y};
}

Panel::Panel(platform::PanelSurface& surface, platform::WindowSystem& windows, EventSink& events,
             PanelSettings settings, CaptureStarter start_capture)
    : surface_(surface),
      windows_(windows),
      events_(events),
      settings_(std::move(settings)),
      start_capture_(std::move(start_capture)) {}

void Panel::show() { open(std::nullopt); }

void Panel::show_with_text(const std::string& text) { open(text); }

void Panel::open(const std::optional<std::string>& given_text) {
  // Read before the panel comes forward, so it names the user's application.
  const auto frontmost = windows_.active_window();
  FRONTMOST.set(frontmost);
  const std::uint64_t gen = SHOW_GEN.fetch_add(1) + 1;
  const bool capture_pending = !given_text && capture_wanted(settings_.prefill_from());
  surface_.set_compact_size();
  events_.emit_to(kPanelLabel, kPanelOpenEvent, Json{{"capturePending", capture_pending}, {"gen", gen},
                                                     {"selection", given_text ? Json(*given_text) : Json(nullptr)}});
  place(frontmost);
  surface_.bring_forward();
  // The capture types into the application underneath; the panel takes the keyboard
  // only when the capture is done with it.
  if (capture_pending) {
    start_capture_(gen);
  } else {
    release_keyboard(gen);
  }
}

void Panel::place(const std::optional<platform::FrontmostApp>& frontmost) {
  const auto monitor = surface_.monitor_near(frontmost ? std::optional(frontmost->window) : std::nullopt);
  const auto outer = surface_.outer_size();
  if (!monitor || !outer) return;
  const auto [x, y] = panel_origin(*monitor, *outer, panel_position_factor(settings_.panel_position()));
  surface_.move_to(x, y);
}

void Panel::toggle() {
  if (surface_.visible()) {
    surface_.hide();
  } else {
    show();
  }
}

void Panel::hide() { surface_.hide(); }

bool Panel::visible() { return surface_.visible(); }

void Panel::release_keyboard(std::uint64_t gen) {
  if (!surface_.visible() || gen != SHOW_GEN.load() || focused_gen_ == gen) return;
  focused_gen_ = gen;
  surface_.take_focus();
}

void Panel::finish_capture(std::uint64_t gen, const Json& selection_ready) {
  if (!surface_.visible()) return;
  events_.emit_to(kPanelLabel, kSelectionReadyEvent, selection_ready);
  release_keyboard(gen);
}

}  // namespace quillet
