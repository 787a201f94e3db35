// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/atomic_io.hpp"
#include "updates/manifest.hpp"
#include "updates/update_settings.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

// A newer release found by a check.
struct AvailableUpdate {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  ReleaseDownload download;
};

// Reported while an update is downloaded and installed: the size when known, each chunk's
// length, and `finished` once the download is complete and installing begins.
struct InstallEvents {
  std::function<void(std::optional<std::uint64_t> size)> started;
  std::function<void(std::uint64_t chunk)> chunk;
  std::function<void()> finished;
};

// Checks for, downloads, verifies and installs new versions of the program at `program`.
// Every error is a sentence the pages show after "Couldn't check for updates — " or
// "Couldn't finish the update — ".
class Updater {
 public:
  Updater(UpdateSettings settings, std::string current_version, std::filesystem::path program);

  // The newer release, or nothing when this version is the newest.
  Result<std::optional<AvailableUpdate>> check() const;

  // Nothing in the install folder changes unless the download verified and extracted in full.
  // `cancelled` is asked during the download; once it answers true the download ends and
  // nothing is installed.
  Status download_and_install(const AvailableUpdate& update, const InstallEvents& events,
                              const std::function<bool()>& cancelled = {}) const;

 private:
  Result<UpdateManifest> fetch_manifest() const;

  UpdateSettings settings_;
  std::string current_version_;
  std::filesystem::path program_;
};

}  // namespace quillet
