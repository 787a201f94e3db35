// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/fetch.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace quillet {

namespace {

constexpr long kConnectTimeoutSeconds = 20;
// A transfer slower than 1 byte a second for this long has stalled.
constexpr long kStallSeconds = 60;
constexpr long kManifestTimeoutSeconds = 30;
constexpr std::uint64_t kArchiveLimit = 512ull * 1024 * 1024;

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

EasyHandle make_request(const std::string& url, char* error_buffer) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return nullptr;
  EasyHandle easy(curl_easy_init());
  if (!easy) return nullptr;
  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "Quillet updater");
  return easy;
}

// Curl's own words for a failed transfer, or the HTTP status of a refused one.
std::string failure_text(CURL* handle, CURLcode code, const char* error_buffer) {
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return "the server answered HTTP " + std::to_string(status);
  }
  std::string text = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool succeeded(CURL* handle, CURLcode code) {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return code == CURLE_OK && status >= 200 && status < 300;
}

struct TextSink {
  std::string text;
  std::size_t limit;
  bool too_large = false;
};

size_t write_text(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TextSink*>(user);
  const size_t length = size * count;
  if (sink->text.size() + length > sink->limit) {
    sink->too_large = true;
    return 0;
  }
  sink->text.append(data, length);
  return length;
}

struct FileSink {
  CURL* handle;
  int fd;
  const DownloadProgress* progress;
  const DownloadBounds* bounds;
  bool started = false;
  std::uint64_t written = 0;
  std::string error;
};

void announce_start(FileSink& sink) {
  if (sink.started) return;
  sink.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (sink.progress->started) {
    sink.progress->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
}

size_t write_file(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  const size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) return length;  // an error page: not part of the download
  announce_start(*sink);
  if (sink->written + length > kArchiveLimit) {
    sink->error = "the download is larger than any Quillet release";
    return 0;
  }
  for (size_t done = 0; done < length;) {
    const ssize_t wrote = ::write(sink->fd, data + done, length - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      sink->error = std::string("cannot save the download: ") + std::strerror(errno);
      return 0;
    }
    done += static_cast<size_t>(wrote);
  }
  sink->written += length;
  if (sink->progress->chunk) sink->progress->chunk(length);
  return length;
}

// Curl calls this at least once a second, also while no data arrives.
int check_cancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* sink = static_cast<const FileSink*>(user);
  return sink->bounds->cancelled && sink->bounds->cancelled() ? 1 : 0;
}

// A stalled transfer times out too, earlier.
bool reached_deadline(CURL* handle, std::chrono::seconds deadline) {
  curl_off_t elapsed_us = 0;
  curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &elapsed_us);
  return elapsed_us >= std::chrono::duration_cast<std::chrono::microseconds>(deadline).count();
}

std::string duration_text(std::chrono::seconds duration) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(duration).count();
  if (minutes >= 2) return std::to_string(minutes) + " minutes";
  return std::to_string(duration.count()) + (duration.count() == 1 ? " second" : " seconds");
}

}  // namespace

Result<std::string> fetch_text(const std::string& url, std::size_t limit) {
  char error_buffer[CURL_ERROR_SIZE] = {};
  auto easy = make_request(url, error_buffer);
  if (!easy) return Result<std::string>::failure("the HTTP library could not start");
  TextSink sink{{}, limit};
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, kManifestTimeoutSeconds);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, write_text);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(easy.get());
  if (sink.too_large) return Result<std::string>::failure("the answer is too large to be an update manifest");
  if (!succeeded(easy.get(), code)) return Result<std::string>::failure(failure_text(easy.get(), code, error_buffer));
  return std::move(sink.text);
}

Status download_to_file(const std::string& url, const std::filesystem::path& target, const DownloadProgress& progress,
                        const DownloadBounds& bounds) {
  char error_buffer[CURL_ERROR_SIZE] = {};
  auto easy = make_request(url, error_buffer);
  if (!easy) return Status::failure("the HTTP library could not start");
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Status::failure("cannot save the download: " + std::string(std::strerror(errno)));
  FileSink sink{easy.get(), fd, &progress, &bounds, false, 0, {}};
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, write_file);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(bounds.deadline.count() * 1000));
  curl_easy_setopt(easy.get(), CURLOPT_XFERINFOFUNCTION, check_cancelled);
  curl_easy_setopt(easy.get(), CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(easy.get(), CURLOPT_NOPROGRESS, 0L);
  const CURLcode code = curl_easy_perform(easy.get());
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!sink.error.empty()) return Status::failure(sink.error);
  if (code == CURLE_ABORTED_BY_CALLBACK) return Status::failure(kDownloadCancelled);
  if (code == CURLE_OPERATION_TIMEDOUT && sink.started && reached_deadline(easy.get(), bounds.deadline)) {
    return Status::failure("the download did not finish within " + duration_text(bounds.deadline) +
                           " (the server sends too slowly)");
  }
  if (!succeeded(easy.get(), code)) return Status::failure("the download failed: " + failure_text(easy.get(), code, error_buffer));
  if (!synced) return Status::failure("cannot save the download: " + std::string(std::strerror(errno)));
  announce_start(sink);  // an empty body still starts and ends
  return Done{};
}

}  // namespace quillet
