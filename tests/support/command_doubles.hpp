// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/desktop.hpp"
#include "persistence/secrets.hpp"

namespace quillet::testing {

// A secret store that holds nothing and accepts everything.
class EmptySecrets final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string&) override { return std::optional<std::string>{}; }
  Status set(const std::string&, const std::string&) override { return Done{}; }
  Status remove(const std::string&) override { return Done{}; }
};

// A desktop without windows or hotkeys, for tests of the command side alone.
class WindowlessDesktop final : public Desktop {
 public:
  void panel_hide() override {}
  void open_aux_window(std::string_view) override {}
  Status set_hotkey(const std::string&) override { return Status::failure("no hotkeys here"); }
};

}  // namespace quillet::testing
