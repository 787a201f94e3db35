#include "core/app_settings.hpp"

#include <algorithm>
#include <string>

namespace quillet {

namespace {

bool host_allowed(std::string_view host) {
  return std::ranges::any_of(kOpenableHosts, [host](std::string_view allowed) {
    return host == allowed || (host.size() > allowed.size() && host.ends_with(allowed) &&
                               host[host.size() - allowed.size() - 1] == '.');
  });
}

}  // namespace

bool is_openable_url(std::string_view url) {
  if (url == kAccessibilitySettingsUrl || url == kSourcePageUrl) return true;
  constexpr std::string_view kScheme = "https://";
  if (!url.starts_with(kScheme)) return false;
  const std::string_view rest = url.substr(kScheme.size());
  const std::size_t host_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, host_end);
  // Userinfo or an explicit port could disguise the real host.
  if (authority.empty() || authority.find_first_of("@:\\") != std::string_view::npos) return false;
  if (!host_allowed(authority)) return false;
  if (authority != "github.com") return true;
  const std::string_view path = host_end == std::string_view::npos ? "" : rest.substr(host_end);
  return path == kReleaseSitePath || path.starts_with(std::string(kReleaseSitePath) + "/");
}

}  // namespace quillet
