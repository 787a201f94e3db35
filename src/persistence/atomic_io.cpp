#include "persistence/atomic_io.hpp"

#include "support/file_descriptor.hpp"
#include "support/utf8.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet {

namespace {

std::atomic<unsigned long long> TMP_COUNTER{0};

std::string system_message(std::string_view action, const std::filesystem::path& path, int error) {
  return std::string(action) + " " + path.string() + ": " + std::strerror(error);
}

Status write_all(const std::filesystem::path& path, std::string_view text) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return Status::failure(system_message("cannot create", path, errno));
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::failure(system_message("cannot write", path, errno));
    written += static_cast<std::size_t>(n);
  }
  if (fd.close() != 0) return Status::failure(system_message("cannot write", path, errno));
  return Done{};
}

}  // namespace

std::string parser_message(const std::exception& error) {
  // nlohmann prefixes its messages with "[json.exception.<kind>.<id>] ".
  std::string_view message = error.what();
  if (message.starts_with("[json.exception.")) {
    if (const auto end = message.find("] "); end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  return std::string(message);
}

std::filesystem::path temporary_path_for(const std::filesystem::path& path, long pid, unsigned long long counter) {
  std::string name = path.filename().string();
  if (name.empty() || !utf8::is_valid(name)) name = "data.json";
  return path.parent_path() / (name + "." + std::to_string(pid) + "." + std::to_string(counter) + ".tmp");
}

Status write_json_atomic(const std::filesystem::path& path, std::string_view text) {
  try {
    (void)nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    return Status::failure("invalid json: " + parser_message(error));
  }
  const auto temporary = temporary_path_for(path, ::getpid(), TMP_COUNTER.fetch_add(1));
  if (auto status = write_all(temporary, text); !status.ok()) return status;
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    return Status::failure(system_message("cannot replace", path, errno));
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
