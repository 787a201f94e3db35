// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 5> kSystemPrefixes = {"/usr/", "/opt/", "/snap/", "/nix/", "/var/lib/flatpak/"};

std::string errno_text() { return std::strerror(errno); }

bool is_system_location(const fs::path& path) {
  const std::string text = path.string() + "/";
  for (const char* prefix : kSystemPrefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

struct ArchiveCloser {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveCloser>;

std::string reader_error(archive* reader) {
  const char* message = archive_error_string(reader);
  return message ? message : "unknown error";
}

// The entry's path below the archive's top folder, or nothing when it is not a plain relative
// path ("..", absolute, empty parts other than a trailing slash).
std::optional<fs::path> inner_path(std::string_view name, std::string& top) {
  while (name.starts_with("./")) name.remove_prefix(2);
  if (name.empty() || name.starts_with('/')) return std::nullopt;
  fs::path inner;
  bool first = true;
  for (const auto& part : fs::path(name)) {
    const std::string text = part.string();
    if (text.empty() && !first) continue;  // trailing slash of a folder
    if (text.empty() || text == "." || text == "..") return std::nullopt;
    if (first) {
      if (top.empty()) top = text;
      if (text != top) return std::nullopt;
      first = false;
      continue;
    }
    inner /= part;
  }
  return inner;
}

// A link may point anywhere inside the extracted tree, never out of it.
bool link_stays_inside(const fs::path& link, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  int depth = 0;
  for (const auto& part : link.parent_path()) {
    if (!part.empty()) ++depth;
  }
  for (const auto& part : fs::path(target)) {
    const std::string text = part.string();
    if (text == "..") {
      if (--depth < 0) return false;
    } else if (!text.empty() && text != ".") {
      ++depth;
    }
  }
  return true;
}

// Every folder on the way must be a real folder of this extraction (made here when the archive
// does not list it): writing through a link from the archive could reach outside the target.
Status make_parents(const fs::path& target, const fs::path& inner, const std::string& name) {
  fs::path walk = target;
  for (const auto& part : inner.parent_path()) {
    walk /= part;
    if (::mkdir(walk.c_str(), 0755) == 0) continue;
    std::error_code error;
    if (errno != EEXIST || !fs::is_directory(fs::symlink_status(walk, error))) {
      return Status::failure("the update archive writes through a link (" + name + ")");
    }
  }
  return Done{};
}

Status write_file(archive* reader, const fs::path& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return Status::failure("cannot write " + path.string() + ": " + errno_text());
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  Status status = Done{};
  while (status.ok()) {
    const int read = archive_read_data_block(reader, &block, &size, &offset);
    if (read == ARCHIVE_EOF) break;
    if (read != ARCHIVE_OK) {
      status = Status::failure("the update archive is damaged: " + reader_error(reader));
      break;
    }
    if (::lseek(fd, offset, SEEK_SET) < 0) status = Status::failure("cannot write " + path.string() + ": " + errno_text());
    const auto* bytes = static_cast<const char*>(block);
    while (status.ok() && size > 0) {
      const ssize_t written = ::write(fd, bytes, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        status = Status::failure("cannot write " + path.string() + ": " + errno_text());
        break;
      }
      bytes += written;
      size -= static_cast<size_t>(written);
    }
  }
  if (status.ok() && ::fsync(fd) != 0) status = Status::failure("cannot write " + path.string() + ": " + errno_text());
  ::close(fd);
  return status;
}

Status extract_entry(archive* reader, archive_entry* entry, const fs::path& target, std::string& top,
                     std::vector<fs::path>& links) {
  const char* raw_name = archive_entry_pathname(entry);
  const std::string name = raw_name ? raw_name : "";
  if (archive_entry_hardlink(entry)) return Status::failure("the update archive holds a hard link (" + name + ")");
  const auto inner = inner_path(name, top);
  if (!inner) return Status::failure("the update archive holds a path outside its folder (" + name + ")");
  if (inner->empty()) return Done{};  // the top folder itself
  auto parents = make_parents(target, *inner, name);
  if (!parents.ok()) return parents;
  const fs::path path = target / *inner;
  const mode_t permissions = archive_entry_perm(entry) & 0755;
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      if (::mkdir(path.c_str(), permissions | 0700) != 0 && !(errno == EEXIST && fs::is_directory(fs::symlink_status(path)))) {
        return Status::failure("cannot create " + path.string() + ": " + errno_text());
      }
      return Done{};
    case AE_IFREG:
      return write_file(reader, path, permissions | 0600);
    case AE_IFLNK: {
      const char* link_target = archive_entry_symlink(entry);
      if (!link_target || !link_stays_inside(*inner, link_target)) {
        return Status::failure("the update archive holds a link that points out of its folder (" + name + ")");
      }
      if (::symlink(link_target, path.c_str()) != 0) return Status::failure("cannot create " + path.string() + ": " + errno_text());
      links.push_back(path);
      return Done{};
    }
    default:
      return Status::failure("the update archive holds something that is not a file, folder or link (" + name + ")");
  }
}

// Links through other links can leave the tree even when each looks inside on its own: resolve
// every link once the tree is complete.
Status check_links(const fs::path& target, const std::vector<fs::path>& links) {
  std::error_code error;
  const fs::path root = fs::canonical(target, error);
  if (error) return Status::failure("cannot read " + target.string() + ": " + error.message());
  for (const auto& link : links) {
    const fs::path resolved = fs::canonical(link, error);
    const auto relative = error ? fs::path("..") : resolved.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") {
      return Status::failure("the update archive holds a link that points out of its folder (" +
                             link.lexically_relative(target).string() + ")");
    }
  }
  return Done{};
}

Status sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::failure("cannot open " + folder.string() + ": " + errno_text());
  const int synced = ::fsync(fd);
  ::close(fd);
  return synced == 0 ? Status(Done{}) : Status::failure("cannot sync " + folder.string() + ": " + errno_text());
}

Status swap_folders(const UpdateWorkspace& workspace) {
  const auto& current = workspace.install_folder;
  const auto& fresh = workspace.staging;
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, current.c_str(), RENAME_EXCHANGE) == 0) return Done{};
  if (errno != EINVAL && errno != ENOSYS) {
    return Status::failure("cannot put the new version in place: " + errno_text());
  }
  // File systems without an atomic exchange: two renames, undone if the second fails.
  if (::rename(current.c_str(), workspace.previous.c_str()) != 0) {
    return Status::failure("cannot put the new version in place: " + errno_text());
  }
  if (::rename(fresh.c_str(), current.c_str()) != 0) {
    const std::string why = errno_text();
    ::rename(workspace.previous.c_str(), current.c_str());
    return Status::failure("cannot put the new version in place: " + why);
  }
  return Done{};
}

}  // namespace

Result<fs::path> updatable_install_folder(const fs::path& program) {
  const fs::path folder = program.parent_path().parent_path();
  std::error_code error;
  const bool per_user = program.parent_path().filename() == "bin" &&
                        fs::is_regular_file(folder / kInstalledFilesName, error) &&
                        fs::is_regular_file(folder / "uninstall.sh", error);
  const bool writable = ::access(folder.parent_path().c_str(), W_OK) == 0;
  if (!per_user && (is_system_location(folder) || !writable)) {
    return Result<fs::path>::failure(
        "this copy of Quillet was installed by your system's package manager — update it there (for example with "
        "your software center or apt)");
  }
  if (!per_user) {
    return Result<fs::path>::failure(
        "this copy of Quillet was not installed from the per-user archive, so it cannot replace itself — install "
        "the new version the way you installed this one");
  }
  if (!writable || ::access(folder.c_str(), W_OK) != 0) {
    return Result<fs::path>::failure("you cannot change the folder Quillet is installed in (" + folder.string() + ")");
  }
  return folder;
}

UpdateWorkspace::UpdateWorkspace(const fs::path& folder)
    : install_folder(folder),
      download(fs::path(folder.string() + ".update.tar.gz")),
      staging(fs::path(folder.string() + ".update-new")),
      previous(fs::path(folder.string() + ".update-old")) {}

Status UpdateWorkspace::clear_leftovers() const {
  std::error_code error;
  // Two plain renames stopped halfway: the old version waits at `previous`.
  if (!fs::exists(fs::symlink_status(install_folder, error)) && fs::is_directory(fs::symlink_status(previous, error))) {
    if (::rename(previous.c_str(), install_folder.c_str()) != 0) {
      return Status::failure("cannot put " + install_folder.string() + " back: " + errno_text());
    }
  }
  for (const auto& path : {download, staging, previous}) {
    fs::remove_all(path, error);
    if (error) return Status::failure("cannot remove " + path.string() + " left by an earlier update: " + error.message());
  }
  return Done{};
}

std::string release_folder_name(const std::string& version, const std::string& platform) {
  return "quillet-" + version + "-" + platform;
}

Status extract_release_archive(const fs::path& archive, const fs::path& target, const std::string& expected_top) {
  ArchiveReader reader(archive_read_new());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archive.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return Status::failure("the update archive cannot be opened: " + reader_error(reader.get()));
  }
  if (::mkdir(target.c_str(), 0755) != 0) return Status::failure("cannot create " + target.string() + ": " + errno_text());
  std::string top;
  std::vector<fs::path> links;
  archive_entry* entry = nullptr;
  while (true) {
    const int read = archive_read_next_header(reader.get(), &entry);
    if (read == ARCHIVE_EOF) break;
    if (read != ARCHIVE_OK) return Status::failure("the update archive is damaged: " + reader_error(reader.get()));
    auto status = extract_entry(reader.get(), entry, target, top, links);
    if (!status.ok()) return status;
    if (!expected_top.empty() && top != expected_top) {
      return Status::failure("the downloaded archive holds " + top + ", not the announced " + expected_top +
                             ", so it was not installed");
    }
  }
  if (top.empty()) return Status::failure("the update archive is empty");
  return check_links(target, links);
}

Status install_release_archive(const fs::path& archive, const UpdateWorkspace& workspace,
                               const std::string& expected_top) {
  auto extracted = extract_release_archive(archive, workspace.staging, expected_top);
  if (!extracted.ok()) return extracted;
  const fs::path program = workspace.staging / "bin" / "quillet";
  if (::access(program.c_str(), X_OK) != 0) return Status::failure("the update archive holds no bin/quillet program");
  // uninstall.sh reads the list of what the installer put outside the folder.
  std::error_code error;
  fs::copy_file(workspace.install_folder / kInstalledFilesName, workspace.staging / kInstalledFilesName,
                fs::copy_options::overwrite_existing, error);
  if (error) return Status::failure("cannot carry over " + std::string(kInstalledFilesName) + ": " + error.message());
  auto synced = sync_folder(workspace.staging);
  if (!synced.ok()) return synced;
  auto swapped = swap_folders(workspace);
  if (!swapped.ok()) return swapped;
  sync_folder(workspace.install_folder.parent_path());
  // The old version now sits at the staging (or previous) path; it is no longer needed.
  fs::remove_all(workspace.staging, error);
  fs::remove_all(workspace.previous, error);
  return Done{};
}

}  // namespace quillet
