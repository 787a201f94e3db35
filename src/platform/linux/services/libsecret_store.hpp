// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/secrets.hpp"

namespace quillet::linux_backend {

// The Secret Service (gnome-keyring, KWallet, KeePassXC…) through libsecret.
class LibsecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string& account) override;
  Status set(const std::string& account, const std::string& value) override;
  Status remove(const std::string& account) override;
};

}  // namespace quillet::linux_backend
