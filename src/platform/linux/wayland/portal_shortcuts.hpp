// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/hotkey.hpp"
#include "platform/global_shortcuts.hpp"
#include "platform/linux/wayland/kde_shortcut_registry.hpp"
#include "platform/linux/wayland/portal_client.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quillet::linux_backend {

// The keysym name of a physical key ("Space" → "space", "KeyQ" → "q"); nothing for a key
// that has none the desktops' shortcut settings know.
std::optional<std::string> keysym_of(std::string_view code);
// The other way round: "q" → "KeyQ"; nothing for a keysym that names no key Quillet knows.
std::optional<std::string> code_of_keysym(std::string_view keysym);

// The trigger the portal's shortcut dialog should suggest for `accelerator`, in the
// desktop shortcut notation ("CTRL+SHIFT+space"); nothing for a key that has no name there.
std::optional<std::string> shortcut_trigger(const Accelerator& accelerator);

// The global hotkey through the desktop portal's global shortcuts: the desktop binds it,
// usually after asking the user, and reports each press. UI thread only.
class PortalShortcuts final : public platform::GlobalShortcuts {
 public:
  // How long the desktop's dialog may wait for the user before the binding counts as refused.
  static constexpr std::chrono::seconds kDialogBound{90};

  // Nothing when the session's portal offers no global shortcuts.
  static std::unique_ptr<PortalShortcuts> connect(GDBusConnection* bus,
                                                  std::chrono::milliseconds dialog_bound = kDialogBound);
  PortalShortcuts(GDBusConnection* bus, std::chrono::milliseconds dialog_bound);
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;
  ~PortalShortcuts() override;

  Status unregister_all() override;
  Status register_shortcut(const std::string& accelerator, std::function<void()> on_press) override;
  // Keeps an open session and gives its shortcut the new key where the desktop's shortcut
  // registry allows (KDE Plasma), without a dialog; elsewhere a new session asks again.
  Status change_shortcut(const std::string& accelerator, std::function<void()> on_press) override;
  // Read from KDE's shortcut registry, which keeps the key the user last gave the shortcut;
  // nothing where the registry does not hold the open session's shortcut.
  std::optional<std::string> bound_accelerator() override;
  void on_desktop_change(std::function<void()> changed) override { desktop_changed_ = std::move(changed); }

  // How the desktop shows the bound trigger (after the user's changes in its settings); empty
  // when it said nothing.
  const std::string& trigger_description() const { return trigger_description_; }
  // False once the portal failed to open a shortcut session and never opened one: the
  // interface is there, but nothing behind it binds shortcuts (another desktop's portal).
  bool opens_sessions() const { return opened_session_ || !session_failed_; }

 private:
  Result<std::string> create_session(const std::string& trigger);
  // Whether the session holds the panel's shortcut already, without asking the user.
  bool already_bound(const std::string& session);
  Status bind(const std::string& session, const std::string& trigger);
  // Whether the open session's shortcut now has `accelerator`'s key in KDE's registry;
  // nothing where the registry does not hold it.
  std::optional<Status> rekey_in_registry(const Accelerator& accelerator);
  // The open session's shortcut in KDE's registry; nothing where the registry does not hold it.
  std::optional<KdeShortcutRegistry::ActionId> registry_action();
  void take_results(GVariant* shortcuts);
  static void on_activated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                           gpointer self);
  static void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                         gpointer self);

  PortalClient portal_;
  std::chrono::milliseconds dialog_bound_;
  std::string session_;
  std::function<void()> on_press_;
  std::function<void()> desktop_changed_;
  // The session the registry was last searched for, and what it found.
  std::pair<std::string, std::optional<KdeShortcutRegistry::ActionId>> registry_action_;
  std::string trigger_description_;
  bool opened_session_ = false;
  bool session_failed_ = false;
  guint activated_ = 0;
  guint changed_ = 0;
};

}  // namespace quillet::linux_backend
