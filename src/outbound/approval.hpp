// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/atomic_io.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace quillet {

inline constexpr std::chrono::milliseconds kApprovalLifetime{30'000};
inline constexpr const char* kNoMatchingApproval = "no matching approval — this command was not approved to run";

// Single-use permissions to run one exact command text, each valid for a short while.
class ApprovalRegistry {
 public:
  ApprovalRegistry() : ApprovalRegistry(kApprovalLifetime) {}
  explicit ApprovalRegistry(std::chrono::milliseconds lifetime) : lifetime_(lifetime) {}

  // A fresh unguessable token (64 lowercase hex digits) for exactly `command`.
  // Throws std::system_error when the system's random source fails.
  std::string approve_command(const std::string& command);

  // Spends `token` whatever the outcome; succeeds only when it was issued for exactly
  // `command` and has not expired.
  Status consume(const std::string& token, const std::string& command);

  std::size_t size() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Approval {
    std::string command;
    Clock::time_point expires;
  };

  std::chrono::milliseconds lifetime_;
  mutable std::mutex mutex_;
  std::map<std::string, Approval> approvals_;
};

}  // namespace quillet
