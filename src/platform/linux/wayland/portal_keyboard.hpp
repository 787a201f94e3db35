// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/keyboard.hpp"
#include "platform/linux/wayland/portal_client.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quillet::linux_backend {

// Keystrokes through the desktop portal's remote desktop: the desktop asks the user whether
// Quillet may use the keyboard the first time it is needed. Captures use it through
// `CaptureKeys`, which never asks: a dialog would take the keyboard from the panel mid-capture.
// Asking in the set-up (`allow_asking`) is remembered beside the restore token the portal
// gives, in `token_file`'s folder, so that later starts ask at once, before any capture. A
// refusal holds for the rest of this run. Callable from any thread but the UI thread
// (starting waits for the user's answer).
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
  // Whether the desktop let Quillet type already, without asking.
  bool started() const;
  // Whether the desktop may be showing its dialog about Quillet's keystrokes right now.
  bool asking() const;
  // The user asked for keystrokes in the set-up: asking the desktop is fine from now on, in
  // this run and later ones.
  void allow_asking();
  // Whether the user set keystrokes up in this run or an earlier one.
  bool may_ask() const;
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
  std::filesystem::path consent_file() const;

  PortalClient portal_;
  std::filesystem::path token_file_;
  std::chrono::milliseconds dialog_bound_;
  mutable std::mutex mutex_;
  std::string session_;
  std::atomic<bool> started_{false};
  std::atomic<bool> asking_{false};
  std::atomic<bool> asked_again_{false};
  std::optional<std::string> refused_;
};

// The portal keyboard as a capture sees it: there when the desktop let Quillet type already,
// else not offered, without asking.
class CaptureKeys final : public platform::KeySynthesizer {
 public:
  explicit CaptureKeys(std::shared_ptr<PortalKeyboard> keyboard) : keyboard_(std::move(keyboard)) {}
  bool available() override { return keyboard_->started(); }
  void wait_for_release(std::chrono::milliseconds) override {}
  Status send(const platform::KeyChord& chord) override {
    if (!keyboard_->started()) return Status::failure("event source");
    return keyboard_->send(chord);
  }

 private:
  std::shared_ptr<PortalKeyboard> keyboard_;
};

}  // namespace quillet::linux_backend
