// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app_settings.hpp"

#include <algorithm>
#include <string>

namespace quillet {

namespace {

bool is_provider_host(std::string_view host) {
  return std::ranges::find(kProviderSiteHosts, host) != kProviderSiteHosts.end();
}

// Dot segments and escaped dots would walk out of the allowed path once the browser
// normalises it; backslashes and control characters are read differently by different parsers.
bool has_misleading_path(std::string_view url) {
  for (const std::string_view bad : {"/..", "/./", "%2e", "%2E", "%2f", "%2F", "%5c", "%5C", "\\"}) {
    if (url.find(bad) != std::string_view::npos) return true;
  }
  return url.ends_with("/.") ||
         std::ranges::any_of(url, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
}

bool is_source_page(std::string_view url) {
  if (!url.starts_with(kSourcePageUrl)) return false;
  const std::string_view rest = url.substr(kSourcePageUrl.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace

bool is_openable_url(std::string_view url) {
  if (url == kAccessibilitySettingsUrl) return true;
  if (has_misleading_path(url)) return false;
  if (is_source_page(url)) return true;
  constexpr std::string_view kScheme = "https://";
  if (!url.starts_with(kScheme)) return false;
  const std::string_view rest = url.substr(kScheme.size());
  // Userinfo or an explicit port would make the host something else than it looks.
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  return is_provider_host(host);
}

}  // namespace quillet
