// SPDX-License-Identifier: GPL-3.0-or-later
#include "persistence/atomic_io.hpp"

#include "support/echo.hpp"
#include "support/file_descriptor.hpp"
#include "support/utf8.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet {

namespace {

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateFolder = 0700;

std::string system_message(std::string_view action, const std::filesystem::path& path, int error) {
  return std::string(action) + " " + path.string() + ": " + std::strerror(error);
}

// Sixteen hex digits from the kernel's random source, so that nobody can place a file or a
// link under the name of the next temporary file beforehand.
Result<std::string> random_token() {
  std::array<unsigned char, 8> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Result<std::string>::failure(std::string("no random name for a temporary file: ") + std::strerror(errno));
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0xF];
  }
  return token;
}

struct Temporary {
  FileDescriptor fd;
  std::filesystem::path path;
};

// A new file beside `path`, created by this call alone (never an existing file or link).
Result<Temporary> create_temporary(const std::filesystem::path& path) {
  int error = EEXIST;
  std::filesystem::path temporary;
  for (int attempt = 0; attempt < 8 && error == EEXIST; ++attempt) {
    auto token = random_token();
    if (!token.ok()) return Result<Temporary>::failure(token.error());
    temporary = temporary_path_for(path, ::getpid(), token.value());
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFile));
    if (fd.get() >= 0) return Temporary{std::move(fd), temporary};
    error = errno;
  }
  return Result<Temporary>::failure(system_message("cannot create", temporary, error));
}

Status write_all(FileDescriptor fd, const std::filesystem::path& path, std::string_view text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::failure(system_message("cannot write", path, errno));
    written += static_cast<std::size_t>(n);
  }
  // On disk before the rename: otherwise a power cut can leave the renamed file empty.
  if (::fsync(fd.get()) != 0) return Status::failure(system_message("cannot write", path, errno));
  if (fd.close() != 0) return Status::failure(system_message("cannot write", path, errno));
  return Done{};
}

// Makes the rename itself durable. Some file systems cannot sync a folder; the replacement
// has happened all the same, so that is no failure of the write.
void sync_folder(const std::filesystem::path& folder) {
  FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

std::string temporary_base_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || !utf8::is_valid(name)) name = "data.json";
  return name;
}

// The writer's process id when `file` is one of `base`'s temporary files
// ("<base>.<pid>.<hex token>.tmp").
std::optional<long> temporary_owner(std::string_view file, std::string_view base) {
  if (!file.starts_with(base) || !file.ends_with(".tmp")) return std::nullopt;
  std::string_view middle = file.substr(base.size(), file.size() - base.size() - 4);  // ".<pid>.<token>"
  long pid = 0;
  if (middle.size() < 4 || middle.front() != '.') return std::nullopt;
  const char* end = middle.data() + middle.size();
  auto [after_pid, pid_error] = std::from_chars(middle.data() + 1, end, pid);
  if (pid_error != std::errc() || after_pid == end || *after_pid != '.' || pid <= 0) return std::nullopt;
  const std::string_view token(after_pid + 1, static_cast<std::size_t>(end - after_pid - 1));
  if (token.empty() || token.find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
  return pid;
}

// A write whose process was killed midway leaves its temporary file behind; the next write
// of the same file removes those. Files of live processes may be writes in progress.
void remove_stale_temporaries(const std::filesystem::path& path) {
  const std::string base = temporary_base_name(path);
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto owner = temporary_owner(it->path().filename().string(), base);
    if (!owner || *owner == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(*owner), 0) != 0 && errno == ESRCH) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

// The text must read back as JSON in the pages too, whose parser refuses a byte-order mark.
Status check_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    return Status::failure("invalid json: syntax error at line 1, column 1: the text starts with a byte-order mark");
  }
  try {
    [[maybe_unused]] const auto document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return Status::failure(invalid_json_message(error));
  }
  return Done{};
}

}  // namespace

std::string invalid_json_message(const std::exception& error) { return "invalid json: " + library_message(error); }

std::filesystem::path temporary_path_for(const std::filesystem::path& path, long pid, std::string_view token) {
  return path.parent_path() /
         (temporary_base_name(path) + "." + std::to_string(pid) + "." + std::string(token) + ".tmp");
}

Status write_json_atomic(const std::filesystem::path& path, std::string_view text) {
  if (auto status = check_json(text); !status.ok()) return status;
  remove_stale_temporaries(path);
  auto temporary = create_temporary(path);
  if (!temporary.ok()) return Status::failure(temporary.error());
  const std::filesystem::path temporary_path = temporary.value().path;
  if (auto status = write_all(std::move(temporary.value().fd), temporary_path, text); !status.ok()) {
    ::unlink(temporary_path.c_str());
    return status;
  }
  if (std::rename(temporary_path.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary_path.c_str());
    return Status::failure(system_message("cannot replace", path, error));
  }
  sync_folder(path.parent_path());
  return Done{};
}

Status ensure_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
  if (!error && ::mkdir(folder.c_str(), kPrivateFolder) != 0 && errno != EEXIST) {
    error = std::error_code(errno, std::system_category());
  }
  if (error) return Status::failure("cannot create " + folder.string() + ": " + error.message());
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return Status::failure(system_message("cannot open", folder, errno));
  if (!S_ISDIR(info.st_mode)) return Status::failure(system_message("cannot use", folder, ENOTDIR));
  if (info.st_uid != ::geteuid()) {
    return Status::failure("the folder " + folder.string() +
                           " belongs to another user, so Quillet keeps no settings or history there; "
                           "point XDG_CONFIG_HOME at a folder of your own");
  }
  if ((info.st_mode & S_IWOTH) != 0) {
    return Status::failure("the folder " + folder.string() +
                           " can be changed by other users, so Quillet keeps no settings or history there; "
                           "make it private with chmod 700");
  }
  if ((info.st_mode & 07777) != kPrivateFolder && ::chmod(folder.c_str(), kPrivateFolder) != 0) {
    return Status::failure(system_message("cannot make private", folder, errno));
  }
  return Done{};
}

Result<std::string> read_json_or_empty(const std::filesystem::path& path, std::string_view default_text) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::string(default_text);
  if (S_ISDIR(info.st_mode)) return Result<std::string>::failure(system_message("cannot read", path, EISDIR));
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Result<std::string>::failure(system_message("cannot read", path, errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Result<std::string>::failure(system_message("cannot read", path, errno));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!utf8::is_valid(text)) {
    return Result<std::string>::failure("cannot read " + path.string() + ": stream did not contain valid UTF-8");
  }
  return text;
}

}  // namespace quillet
