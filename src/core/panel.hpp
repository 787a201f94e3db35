// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/events.hpp"
#include "platform/panel_surface.hpp"
#include "platform/window_system.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace quillet {

inline constexpr std::string_view kPanelLabel = "panel";
inline constexpr std::string_view kPanelOpenEvent = "quillet://panel-open";
inline constexpr std::string_view kSelectionReadyEvent = "quillet://selection-ready";

// The application the panel was last summoned from.
class FrontmostSlot {
 public:
  std::optional<platform::FrontmostApp> get() const;
  void set(std::optional<platform::FrontmostApp> app);

 private:
  mutable std::mutex mutex_;
  std::optional<platform::FrontmostApp> app_;
};

inline FrontmostSlot FRONTMOST;
// Number of panel shows so far; each show's value is its generation.
inline std::atomic<std::uint64_t> SHOW_GEN{0};

// Where the panel's first 72 pixels sit on the monitor, by `panelPosition`.
double panel_position_factor(const std::optional<std::string>& position);
// Whether a show starts a background capture, by `prefillFrom`.
bool capture_wanted(const std::optional<std::string>& prefill_from);
// The panel's top-left corner: centred horizontally, its initial body centred at `factor`
// of the monitor's height.
std::pair<int, int> panel_origin(const platform::PixelRect& monitor, const platform::PixelSize& outer, double factor);

// The two configuration keys a show reads, each read anew at every show.
struct PanelSettings {
  std::function<std::optional<std::string>()> prefill_from;
  std::function<std::optional<std::string>()> panel_position;
};

// The floating panel: shows it for a new use, hides it, and ties each opening to its
// background capture by the generation number. UI thread only.
class Panel {
 public:
  using CaptureStarter = std::function<void(std::uint64_t gen)>;

  Panel(platform::PanelSurface& surface, platform::WindowSystem& windows, EventSink& events, PanelSettings settings,
        CaptureStarter start_capture);

  void show();
  // Shows the panel with `text` as its input: nothing is captured from the application underneath.
  void show_with_text(const std::string& text);
  void toggle();
  void hide();
  bool visible();
  // The background capture of generation `gen` types nothing more into the application
  // underneath: the panel may take the keyboard.
  void release_keyboard(std::uint64_t gen);
  // The background capture of generation `gen` has ended, however long it took: the page
  // waits for its result.
  void finish_capture(std::uint64_t gen, const Json& selection_ready);

 private:
  void place(const std::optional<platform::FrontmostApp>& frontmost);
  void open(const std::optional<std::string>& given_text);

  platform::PanelSurface& surface_;
  platform::WindowSystem& windows_;
  EventSink& events_;
  PanelSettings settings_;
  CaptureStarter start_capture_;
  // The opening that has been given the keyboard.
  std::uint64_t focused_gen_ = 0;
};

}  // namespace quillet
