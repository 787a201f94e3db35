// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/atomic_io.hpp"

#include <optional>
#include <string>

namespace quillet {

// API keys in the desktop's credential store, one item per account under the service "quillet".
// Messages are the store's own. Values are never logged.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Result<std::optional<std::string>> get(const std::string& account) = 0;
  virtual Status set(const std::string& account, const std::string& value) = 0;
  // Succeeds also when nothing was stored.
  virtual Status remove(const std::string& account) = 0;
};

inline constexpr const char* kSecretService = "quillet";

}  // namespace quillet
