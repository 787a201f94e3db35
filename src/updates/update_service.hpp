// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/channel.hpp"
#include "core/outcome.hpp"
#include "core/task_runner.hpp"
#include "updates/updater.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace quillet {

// The pages' updater service: `check` answers a handle for a newer release, which
// `download_and_install` installs (reporting download events on a channel) and `close` forgets.
// Network and disk work runs off the calling thread; `done` is called from a worker.
class UpdateService {
 public:
  using Done = std::function<void(Outcome)>;

  explicit UpdateService(Updater updater) : updater_(std::move(updater)) {}
  ~UpdateService() { tasks_.join_all(); }

  // null, or {handle, version, currentVersion, date, body}.
  void check(Done done);
  // Channel messages: {"event":"Started","contentLength":n|null}, {"event":"Progress","chunkLength":n},
  // {"event":"Finished"}; settles with null once the new version is installed.
  void download_and_install(const Json& args, ChannelPtr events, Done done);
  // Ends the download under way: `download_and_install` then fails with "the download was
  // cancelled" and nothing is installed. Once installing has begun it runs to its end.
  void cancel(Done done);
  void close(const Json& args, Done done);

 private:
  Updater updater_;
  std::mutex mutex_;
  std::map<std::int64_t, AvailableUpdate> handles_;
  std::int64_t next_handle_ = 1;
  std::atomic<bool> installing_{false};
  std::atomic<bool> cancel_requested_{false};
  TaskRunner tasks_;
};

}  // namespace quillet
