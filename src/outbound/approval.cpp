// SPDX-License-Identifier: GPL-3.0-or-later
#include "outbound/approval.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace quillet {

namespace {

// Four 64-bit values from the kernel's CSPRNG, each as 16 hex digits.
std::string random_token() {
  std::array<std::uint64_t, 4> words{};
  auto* bytes = reinterpret_cast<unsigned char*>(words.data());
  std::size_t filled = 0;
  while (filled < sizeof(words)) {
    const ssize_t got = getrandom(bytes + filled, sizeof(words) - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::system_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(got);
  }
  std::string token(64, '0');
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::snprintf(token.data() + 16 * i, 17, "%016llx", static_cast<unsigned long long>(words[i]));
  }
  return token;
}

}  // namespace

std::string ApprovalRegistry::approve_command(const std::string& command) {
  std::string token = random_token();
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  std::erase_if(approvals_, [now](const auto& entry) { return entry.second.expires <= now; });
  approvals_.insert_or_assign(token, Approval{command, now + lifetime_});
  return token;
}

Status ApprovalRegistry::consume(const std::string& token, const std::string& command) {
  std::lock_guard lock(mutex_);
  const auto entry = approvals_.find(token);
  if (entry == approvals_.end()) return Status::failure(kNoMatchingApproval);
  const Approval approval = std::move(entry->second);
  approvals_.erase(entry);
  if (Clock::now() >= approval.expires || approval.command != command) return Status::failure(kNoMatchingApproval);
  return Done{};
}

std::size_t ApprovalRegistry::size() const {
  std::lock_guard lock(mutex_);
  return approvals_.size();
}

}  // namespace quillet
