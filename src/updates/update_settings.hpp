// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quillet {

// Where updates come from and who signs them: the manifest addresses, tried in order, and the
// minisign public key (its key line, or the whole key file as one base64 string).
struct UpdateSettings {
  std::vector<std::string> manifest_urls;
  std::string public_key;
  // A release archive that takes longer than this to download is given up.
  std::chrono::seconds download_deadline{30 * 60};
};

// The CMake settings QUILLET_UPDATE_MANIFEST_URLS and QUILLET_UPDATE_PUBLIC_KEY, compiled into one
// generated source so that changing them rebuilds only that file.
UpdateSettings built_in_update_settings();

}  // namespace quillet
