// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace quillet {

inline constexpr std::string_view kProductName = "Quillet";
// The release number this program was built as (src/app/version.cpp).
std::string_view app_version();

// Pages load only the embedded assets and may talk only to their own origin and the two
// local model servers; everything else goes through the core's relay.
inline constexpr std::string_view kContentPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data:; font-src 'self'; "
    "connect-src 'self' http://localhost:11434 http://127.0.0.1:11434 http://localhost:1234 http://127.0.0.1:1234";

// Provider sites a page may open in the user's browser (exactly these hosts, any page).
inline constexpr std::array<std::string_view, 4> kProviderSiteHosts = {
    "aistudio.google.com", "openrouter.ai", "ollama.com", "lmstudio.ai",
};
// The project's source-code page (a build setting); it and the pages under it (releases) may
// be opened too.
inline constexpr std::string_view kSourcePageUrl = QUILLET_SOURCE_URL;
// A page asks for the desktop's accessibility settings with this address.
inline constexpr std::string_view kAccessibilitySettingsUrl = "settings:accessibility";

struct WindowSpec {
  std::string_view label;
  std::string_view page;
  std::string_view title;
  int width;
  int height;
  std::optional<std::pair<int, int>> minimum;
};

inline constexpr WindowSpec kPanelWindow{"panel", "panel.html", "Quillet", 640, 72, std::nullopt};
inline constexpr WindowSpec kSettingsWindow{"settings", "settings.html", "Quillet Settings", 860, 900,
                                            std::pair{760, 560}};
inline constexpr WindowSpec kUpdateWindow{"update", "update.html", "Quillet Update", 480, 580, std::nullopt};
inline constexpr WindowSpec kWizardWindow{"wizard", "wizard.html", "Welcome to Quillet", 820, 700, std::nullopt};

// "settings" and "update" by exact label; every other label opens the wizard's page.
constexpr WindowSpec aux_window_spec(std::string_view label) {
  if (label == kSettingsWindow.label) return kSettingsWindow;
  if (label == kUpdateWindow.label) return kUpdateWindow;
  return WindowSpec{label, kWizardWindow.page, kWizardWindow.title, kWizardWindow.width, kWizardWindow.height,
                    std::nullopt};
}

// Whether a page may open `url` with the desktop's default handler.
bool is_openable_url(std::string_view url);

}  // namespace quillet
