// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/channel.hpp"
#include "outbound/stream_request.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quillet::test {

// Collects relay events from any thread and lets the test wait for them.
class EventRecorder {
 public:
  StreamEventSink sink() {
    return [this](StreamEvent event) { record(to_json(std::move(event))); };
  }

  void record(const Json& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }

  std::vector<Json> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

  // True once some event satisfies `wanted`, false after `limit`.
  bool wait_for(const std::function<bool(const Json&)>& wanted, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& event : events_) {
        if (wanted(event)) return true;
      }
      return false;
    });
  }

  bool wait_for_type(const std::string& type, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return wait_for([&](const Json& event) { return event["type"] == type; }, limit);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> events_;
};

// A page's channel: records what it is sent; a vanished page refuses every message.
class RecordingChannel final : public Channel {
 public:
  explicit RecordingChannel(bool page_gone = false) : page_gone_(page_gone) {}
  bool send(const Json& message) override {
    recorder.record(message);
    return !page_gone_;
  }
  EventRecorder recorder;

 private:
  bool page_gone_;
};

inline std::vector<std::string> event_types(const std::vector<Json>& events) {
  std::vector<std::string> types;
  for (const auto& event : events) types.push_back(event["type"].get<std::string>());
  return types;
}

// The concatenated data of the chunk events.
inline std::string chunk_text(const std::vector<Json>& events) {
  std::string text;
  for (const auto& event : events) {
    if (event["type"] == "chunk") text += event["data"].get<std::string>();
  }
  return text;
}

inline std::vector<std::string> chunk_list(const std::vector<Json>& events) {
  std::vector<std::string> chunks;
  for (const auto& event : events) {
    if (event["type"] == "chunk") chunks.push_back(event["data"].get<std::string>());
  }
  return chunks;
}

}  // namespace quillet::test
