// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/update_service.hpp"

#include <optional>

namespace quillet {

namespace {

std::optional<std::int64_t> handle_arg(const Json& args) {
  const auto it = args.is_object() ? args.find("handle") : args.end();
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

void send(const ChannelPtr& events, const Json& message) {
  if (events) events->send(message);
}

}  // namespace

void UpdateService::check(Done done) {
  tasks_.spawn([this, done = std::move(done)] {
    auto found = updater_.check();
    if (!found.ok()) return done(Outcome::failure(found.error()));
    if (!found.value()) return done(Outcome::success());
    const AvailableUpdate& update = *found.value();
    std::int64_t handle = 0;
    {
      std::lock_guard lock(mutex_);
      handle = next_handle_++;
      handles_.emplace(handle, update);
    }
    done(Outcome::success(Json{{"handle", handle},
                               {"version", update.version},
                               {"currentVersion", update.current_version},
                               {"date", optional_json(update.date)},
                               {"body", optional_json(update.notes)}}));
  });
}

void UpdateService::download_and_install(const Json& args, ChannelPtr events, Done done) {
  const auto handle = handle_arg(args);
  std::optional<AvailableUpdate> update;
  if (handle) {
    std::lock_guard lock(mutex_);
    if (const auto it = handles_.find(*handle); it != handles_.end()) update = it->second;
  }
  if (!update) return done(Outcome::failure("this update is no longer at hand — check for updates again"));
  if (installing_.exchange(true)) return done(Outcome::failure("an update is already installing"));
  cancel_requested_ = false;
  tasks_.spawn([this, update = std::move(*update), events = std::move(events), done = std::move(done)] {
    InstallEvents reports{
        [&events](std::optional<std::uint64_t> size) {
          send(events, Json{{"event", "Started"}, {"contentLength", size ? Json(*size) : Json(nullptr)}});
        },
        [&events](std::uint64_t chunk) { send(events, Json{{"event", "Progress"}, {"chunkLength", chunk}}); },
        [&events] { send(events, Json{{"event", "Finished"}}); },
    };
    auto installed = updater_.download_and_install(update, reports, [this] { return cancel_requested_.load(); });
    installing_ = false;
    done(installed.ok() ? Outcome::success() : Outcome::failure(installed.error()));
  });
}

void UpdateService::cancel(Done done) {
  if (installing_) cancel_requested_ = true;
  done(Outcome::success());
}

void UpdateService::close(const Json& args, Done done) {
  if (const auto handle = handle_arg(args)) {
    std::lock_guard lock(mutex_);
    handles_.erase(*handle);
  }
  done(Outcome::success());
}

}  // namespace quillet
