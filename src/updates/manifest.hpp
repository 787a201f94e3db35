// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/outcome.hpp"
#include "persistence/atomic_io.hpp"
#include "updates/version.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// Where one build of a release is downloaded from, and its minisign signature file's text.
struct ReleaseDownload {
  std::string url;
  std::string signature;
};

// The update manifest (format in README.md, "Releases and updates"):
//   {"version": "0.7.0", "date": "2026-12-01T12:00:00Z", "notes": "…",
//    "platforms": {"linux-x86_64": {"url": "https://…tar.gz", "signature": "untrusted comment: …"}}}
struct UpdateManifest {
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::map<std::string, ReleaseDownload> platforms;
};

// Reads a manifest; the error names what is missing or malformed.
Result<UpdateManifest> parse_manifest(std::string_view text);

// "linux-" and the machine's architecture as `uname -m` prints it: the manifest's platform key.
std::string current_platform();

}  // namespace quillet
