// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/atomic_io.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace quillet {

// The per-user install folder (~/.local/share/quillet): bin/quillet, share/…, uninstall.sh and
// the installer's list of what it put outside the folder, `installed-files`.
inline constexpr const char* kInstalledFilesName = "installed-files";

// Where an update of the program at `program` would go. Fails with the sentence the user sees
// when this copy cannot replace itself (package-managed, or not from the per-user archive).
Result<std::filesystem::path> updatable_install_folder(const std::filesystem::path& program);

// Files beside the install folder that an update works in. Whatever an interrupted attempt left
// there is removed at the start of the next.
struct UpdateWorkspace {
  explicit UpdateWorkspace(const std::filesystem::path& install_folder);
  std::filesystem::path install_folder;
  std::filesystem::path download;  // the archive as downloaded
  std::filesystem::path staging;   // the new version, extracted; the old one after the swap
  std::filesystem::path previous;  // the old version while two plain renames swap them

  Status clear_leftovers() const;
};

// Extracts a .tar.gz whose entries all sit in one top folder into `target` (created; it must not
// exist), dropping that top folder. Only folders, regular files and symbolic links that stay
// inside `target` are accepted; anything else stops the extraction with an error. A non-empty
// `expected_top` is the only top folder accepted.
Status extract_release_archive(const std::filesystem::path& archive, const std::filesystem::path& target,
                               const std::string& expected_top = {});

// The top folder of the per-user archive of `version` for `platform`: "quillet-0.7.0-linux-x86_64".
std::string release_folder_name(const std::string& version, const std::string& platform);

// Extracts `archive` beside the install folder, carries the installer's file list over, and swaps
// the new folder in by rename; the old folder is removed only once the new one is in place.
// `archive` must already be verified, and must be the release named by `expected_top`: the
// manifest is not signed, so only the signed archive's own folder name can tell an older release
// replayed under a newer version number.
Status install_release_archive(const std::filesystem::path& archive, const UpdateWorkspace& workspace,
                               const std::string& expected_top);

}  // namespace quillet
