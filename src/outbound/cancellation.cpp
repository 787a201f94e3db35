// SPDX-License-Identifier: GPL-3.0-or-later
#include "outbound/cancellation.hpp"

#include <atomic>

namespace quillet {

struct CancellationToken::State {
  std::atomic<bool> fired{false};
  std::mutex wake_mutex;
  std::function<void()> wake;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::trigger() const {
  state_->fired.store(true);
  std::lock_guard lock(state_->wake_mutex);
  if (state_->wake) state_->wake();
}

bool CancellationToken::triggered() const { return state_->fired.load(); }

CancellationToken::WakeGuard CancellationToken::on_trigger(std::function<void()> wake) const {
  std::lock_guard lock(state_->wake_mutex);
  state_->wake = std::move(wake);
  if (triggered()) state_->wake();
  return WakeGuard(state_);
}

CancellationToken::WakeGuard::~WakeGuard() {
  std::lock_guard lock(state_->wake_mutex);
  state_->wake = nullptr;
}

CancellationToken CancellationRegistry::register_request(const std::string& id) {
  CancellationToken token;
  std::lock_guard lock(mutex_);
  running_.insert_or_assign(id, token);
  return token;
}

void CancellationRegistry::finish(const std::string& id, const CancellationToken& token) {
  std::lock_guard lock(mutex_);
  const auto entry = running_.find(id);
  if (entry != running_.end() && entry->second == token) running_.erase(entry);
}

void CancellationRegistry::cancel(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto entry = running_.find(id);
  if (entry == running_.end()) return;
  entry->second.trigger();
  running_.erase(entry);
}

std::size_t CancellationRegistry::size() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

}  // namespace quillet
