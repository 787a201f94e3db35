// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/atomic_io.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillet {

// A small text resource (the update manifest), at most `limit` bytes. Errors name the cause in
// a few words ("the server answered HTTP 404", "couldn't connect to server").
Result<std::string> fetch_text(const std::string& url, std::size_t limit);

// What a download reports as it goes: the size once the response starts (nothing when the
// server does not say), then the length of each chunk written.
struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> size)> started;
  std::function<void(std::uint64_t chunk)> chunk;
};

// How long a download may take from start to end, and whether the user has called it off
// (asked about at least once a second, from the downloading thread).
struct DownloadBounds {
  std::chrono::seconds deadline;
  std::function<bool()> cancelled;
};

inline constexpr const char* kDownloadCancelled = "the download was cancelled";

// Downloads `url` into a new file at `target` (which must not exist).
Status download_to_file(const std::string& url, const std::filesystem::path& target, const DownloadProgress& progress,
                        const DownloadBounds& bounds);

}  // namespace quillet
