// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/x11/x11_desktop.hpp"

#include "capture/paste.hpp"
#include "persistence/config_io.hpp"
#include "platform/linux/app/capture_ui_call.hpp"
#include "platform/linux/app/main_thread.hpp"
#include "platform/linux/desktop_capture.hpp"
#include "platform/linux/x11/press_watch.hpp"

#include <unistd.h>

#include <iostream>

namespace quillet::linux_backend {

namespace {

constexpr std::chrono::milliseconds kHideBound{500};
// Our own page answers through the UI thread, which is busy bringing the panel forward
// meanwhile; nothing else is waited for.
constexpr std::chrono::milliseconds kOwnPageBound{1500};

}  // namespace

X11Desktop::X11Desktop(EventSink& events)
    : events_(events), hotkey_(shortcuts_, [this] { if (panel_) panel_->toggle(); }, std::cerr) {}

Status X11Desktop::init_panel(WebWindow& window) {
  panel_window_ = std::make_unique<PanelWindow>(window);
  AtspiProbe::connect_ahead(probe_);
  panel_ = std::make_unique<Panel>(*panel_window_, ui_windows_, events_,
                                   PanelSettings{read_prefill_from, read_panel_position},
                                   [this](std::uint64_t gen) { spawn_capture(gen); });
  return Done{};
}

void X11Desktop::show_panel() {
  if (panel_) panel_->show();
}

void X11Desktop::show_panel_with_text(const std::string& text) {
  if (panel_) panel_->show_with_text(text);
}

void X11Desktop::hide_panel() {
  if (panel_) panel_->hide();
}

HotkeyResolution X11Desktop::register_startup_hotkey() {
  return hotkey_.resolve_hotkey(hotkey_candidates(read_hotkey()));
}

Status X11Desktop::set_hotkey(const std::string& accelerator) { return hotkey_.set_hotkey(accelerator); }

Status X11Desktop::pause_hotkey(bool paused) { return paused ? hotkey_.pause() : hotkey_.resume(); }

bool X11Desktop::ax_trusted(bool prompt) {
  if (prompt) AtspiProbe::enable_accessibility();
  return keyboard_.available();
}

bool X11Desktop::ax_bus_available() { return AtspiProbe::bus_available(); }

CaptureContext X11Desktop::capture_context() {
  CaptureContext context{probe_, clipboard_, keyboard_, windows_, static_cast<std::int64_t>(::getpid()),
                         keyboard_.available()};
  context.own_window_selection = [this](platform::WindowId window) { return own_window_selection(window); };
  context.watch_presses = [](platform::WindowId window) -> std::shared_ptr<platform::PressWatch> {
    return X11PressWatch::start(window);
  };
  return context;
}

std::optional<AxSelection> X11Desktop::own_window_selection(platform::WindowId window) {
  return ask_ui_thread<AxSelection>(
      [this, window](std::function<void(AxSelection)> done) {
        WebWindow* own = find_own_ ? find_own_(window) : nullptr;
        if (!own) return done(AxSelection::unavailable());
        own->read_selection([done = std::move(done)](std::optional<std::string> text) {
          done(text ? AxSelection::of(std::move(*text)) : AxSelection::unavailable());
        });
      },
      kOwnPageBound);
}

std::optional<std::string> X11Desktop::capture_selection() { return capture_here(capture_context(), clipboard_); }

void X11Desktop::spawn_capture(std::uint64_t gen) { capture_for_panel(capture_context(), clipboard_, *panel_, gen); }

PasteAnswer X11Desktop::paste_back(const std::string& text) {
  PasteContext context{clipboard_, keyboard_, windows_, *probe_,
                       [this] { run_on_ui_thread_and_wait([this] { hide_panel(); }, kHideBound); }};
  const auto pasted = quillet::paste_back(text, context);
  if (!pasted.ok()) return PasteAnswer::failure(pasted.error());
  return std::optional<std::string>();
}

SessionPaths X11Desktop::session_paths() {
  return SessionPaths{"x11", HotkeyRoute::KeyGrab, AtspiProbe::bus_available(), keyboard_.available(), false};
}

}  // namespace quillet::linux_backend
