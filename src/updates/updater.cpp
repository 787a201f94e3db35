// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/updater.hpp"

#include "updates/fetch.hpp"
#include "updates/install.hpp"
#include "updates/minisign.hpp"

namespace quillet {

namespace {

constexpr std::size_t kManifestLimit = 1024 * 1024;

}  // namespace

Updater::Updater(UpdateSettings settings, std::string current_version, std::filesystem::path program)
    : settings_(std::move(settings)), current_version_(std::move(current_version)), program_(std::move(program)) {}

Result<UpdateManifest> Updater::fetch_manifest() const {
  if (settings_.manifest_urls.empty()) {
    return Result<UpdateManifest>::failure("this build of Quillet has no update address");
  }
  std::string reasons;
  for (const auto& url : settings_.manifest_urls) {
    auto text = fetch_text(url, kManifestLimit);
    auto manifest = text.ok() ? parse_manifest(text.value()) : Result<UpdateManifest>::failure(text.error());
    if (manifest.ok()) return manifest;
    reasons += (reasons.empty() ? "" : "; then ") + manifest.error();
  }
  return Result<UpdateManifest>::failure("the update information could not be fetched (" + reasons + ")");
}

Result<std::optional<AvailableUpdate>> Updater::check() const {
  using Answer = Result<std::optional<AvailableUpdate>>;
  const auto current = ReleaseVersion::parse(current_version_);
  if (!current) return Answer::failure("this build's version (" + current_version_ + ") is not a release number");
  auto manifest = fetch_manifest();
  if (!manifest.ok()) return Answer::failure(manifest.error());
  const UpdateManifest& found = manifest.value();
  if (compare(*ReleaseVersion::parse(found.version), *current) <= 0) return std::optional<AvailableUpdate>();
  const auto platform = found.platforms.find(current_platform());
  if (platform == found.platforms.end()) {
    return Answer::failure("version " + found.version + " has no download for this computer (" + current_platform() + ")");
  }
  return std::optional<AvailableUpdate>(
      AvailableUpdate{found.version, current_version_, found.date, found.notes, platform->second});
}

Status Updater::download_and_install(const AvailableUpdate& update, const InstallEvents& events,
                                     const std::function<bool()>& cancelled) const {
  // Everything that can be known before downloading is checked first.
  const auto folder = updatable_install_folder(program_);
  if (!folder.ok()) return Status::failure(folder.error());
  if (settings_.public_key.empty()) {
    return Status::failure("this build of Quillet has no update-signing key, so it cannot install updates");
  }
  const auto key = parse_signing_key(settings_.public_key);
  if (!key.ok()) return Status::failure(key.error());
  const UpdateWorkspace workspace(folder.value());
  auto cleared = workspace.clear_leftovers();
  if (!cleared.ok()) return cleared;

  auto outcome = [&]() -> Status {
    auto downloaded = download_to_file(update.download.url, workspace.download, {events.started, events.chunk},
                                       {settings_.download_deadline, cancelled});
    if (!downloaded.ok()) return downloaded;
    if (events.finished) events.finished();
    auto verified = verify_minisign(workspace.download, update.download.signature, key.value());
    if (!verified.ok()) return verified;
    return install_release_archive(workspace.download, workspace, release_folder_name(update.version, current_platform()));
  }();
  workspace.clear_leftovers();
  return outcome;
}

}  // namespace quillet
