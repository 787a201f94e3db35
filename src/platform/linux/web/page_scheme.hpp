// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace quillet::linux_backend {

inline constexpr std::string_view kPageScheme = "quillet";
inline constexpr std::string_view kPageOrigin = "quillet://app";

// Whether `uri` is one of the app's own pages or assets.
inline bool is_app_page_uri(std::string_view uri) {
  return uri.size() > kPageOrigin.size() && uri.starts_with(kPageOrigin) && uri[kPageOrigin.size()] == '/';
}

// Serves the embedded page assets under quillet://app/ with the content policy on every response.
void register_page_scheme(WebKitWebContext* context);

}  // namespace quillet::linux_backend
