// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/keyboard.hpp"
#include "platform/linux/wayland/portal_client.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quillet::linux_backend {

// Keystrokes through the desktop portal's remote desktop: the desktop asks the user once
// whether Quillet may use the keyboard; its answer is kept for later starts with the restore
// token the portal gives, in `token_file`. A refusal holds for the rest of this run.
// Callable from any thread but the UI thread (the first use waits for the user's answer).
class PortalKeyboard final : public platform::KeySynthesizer {
 public:
  static constexpr std::chrono::seconds kDialogBound{90};

  // Nothing when the session's portal offers no remote desktop.
  static std::unique_ptr<PortalKeyboard> connect(GDBusConnection* bus, std::filesystem::path token_file,
                                                 std::chrono::milliseconds dialog_bound = kDialogBound);
  PortalKeyboard(GDBusConnection* bus, std::filesystem::path token_file, std::chrono::milliseconds dialog_bound);
  PortalKeyboard(const PortalKeyboard&) = delete;
  PortalKeyboard& operator=(const PortalKeyboard&) = delete;
  ~PortalKeyboard() override;

  // Asks the desktop the first time; false once the user refused.
  bool available() override;
  // The portal does not say which keys the user holds: nothing to wait for.
  void wait_for_release(std::chrono::milliseconds) override {}
  Status send(const platform::KeyChord& chord) override;

  // Why the keyboard is not available, after a refusal.
  std::string refusal() const;

 private:
  Status start_session();
  Status press(int keycode, bool down);
  std::optional<std::string> stored_token() const;
  void store_token(const std::string& token) const;

  PortalClient portal_;
  std::filesystem::path token_file_;
  std::chrono::milliseconds dialog_bound_;
  mutable std::mutex mutex_;
  std::string session_;
  std::optional<std::string> refused_;
};

}  // namespace quillet::linux_backend
