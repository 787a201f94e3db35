// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quillet {

// A one-shot signal shared by its copies: any holder can trigger it, and the one waiter
// can ask to be woken when it fires.
class CancellationToken {
 public:
  CancellationToken();

  void trigger() const;
  bool triggered() const;

  // While the returned guard lives, `wake` runs (on the triggering thread) when the token
  // fires; at once if it already has. The guard's destructor waits for a running `wake`.
  class WakeGuard;
  [[nodiscard]] WakeGuard on_trigger(std::function<void()> wake) const;

  bool operator==(const CancellationToken& other) const { return state_ == other.state_; }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class CancellationToken::WakeGuard {
 public:
  explicit WakeGuard(std::shared_ptr<State> state) : state_(std::move(state)) {}
  WakeGuard(const WakeGuard&) = delete;
  WakeGuard& operator=(const WakeGuard&) = delete;
  ~WakeGuard();

 private:
  std::shared_ptr<State> state_;
};

// Running relays by the id their caller chose, so that another call can cancel them.
class CancellationRegistry {
 public:
  // A fresh token under `id`; a token already there is replaced without being triggered.
  CancellationToken register_request(const std::string& id);
  // Takes out `id` if it still holds `token` (a later request may have taken the id over).
  void finish(const std::string& id, const CancellationToken& token);
  // Takes out `id` and triggers its token; an unknown id is ignored.
  void cancel(const std::string& id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, CancellationToken, std::less<>> running_;
};

}  // namespace quillet
