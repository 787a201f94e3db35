// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/hotkey.hpp"
#include "fake_portal.hpp"
#include "platform/linux/wayland/gnome_shortcut.hpp"
#include "platform/linux/wayland/kde_shortcut_registry.hpp"
#include "platform/linux/wayland/portal_keyboard.hpp"
#include "platform/linux/wayland/portal_shortcuts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace quillet::linux_backend {
namespace {

using testing::FakePortal;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Key = std::pair<int, bool>;

constexpr std::chrono::seconds kBound{5};

// A private session bus per test, the fake portal on it, and Quillet's own connection.
class PortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(test_bus_);
    address_ = g_test_dbus_get_bus_address(test_bus_);
    token_dir_ = std::filesystem::temp_directory_path() / ("quillet-portal-" + std::to_string(::getpid()));
    std::filesystem::remove_all(token_dir_);
  }

  void TearDown() override {
    portal_.reset();
    if (client_) g_object_unref(client_);
    g_test_dbus_down(test_bus_);
    g_object_unref(test_bus_);
    std::filesystem::remove_all(token_dir_);
  }

  FakePortal& start_portal(FakePortal::Options options = {}) {
    portal_ = std::make_unique<FakePortal>(address_, options);
    client_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    return *portal_;
  }

  // Runs this thread's main loop until `done` holds, at most a few seconds.
  template <typename Predicate>
  bool spin_until(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    return done();
  }

  std::filesystem::path token_file() const { return token_dir_ / "remote-desktop-token"; }

  GTestDBus* test_bus_ = nullptr;
  std::string address_;
  std::filesystem::path token_dir_;
  std::unique_ptr<FakePortal> portal_;
  GDBusConnection* client_ = nullptr;
};

TEST(ShortcutTrigger, AcceleratorsInThePortalAndGnomeNotations) {
  struct Case {
    const char* accelerator;
    const char* trigger;
    const char* gnome;
  };
  const Case cases[] = {
      {"Control+Shift+Space", "CTRL+SHIFT+space", "<Control><Shift>space"},
      {"Alt+KeyQ", "ALT+q", "<Alt>q"},
      {"Control+Alt+Super+Digit7", "CTRL+ALT+LOGO+7", "<Control><Alt><Super>7"},
      {"Super+F12", "LOGO+F12", "<Super>F12"},
      {"Control+Enter", "CTRL+Return", "<Control>Return"},
      {"Control+Shift+PageDown", "CTRL+SHIFT+Page_Down", "<Control><Shift>Page_Down"},
      {"Control+Numpad5", "CTRL+KP_5", "<Control>KP_5"},
      {"Control+Quote", "CTRL+apostrophe", "<Control>apostrophe"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_accelerator(c.accelerator);
    ASSERT_TRUE(parsed.ok()) << c.accelerator;
    EXPECT_EQ(shortcut_trigger(parsed.value()), c.trigger) << c.accelerator;
    EXPECT_EQ(gnome_binding(parsed.value()), c.gnome) << c.accelerator;
    EXPECT_EQ(accelerator_of_gnome_binding(c.gnome), c.accelerator);
  }
  const auto unnamed = parse_accelerator("Control+IntlRo");
  ASSERT_TRUE(unnamed.ok());
  EXPECT_EQ(gnome_binding(unnamed.value()), std::nullopt);
}

TEST(ShortcutTrigger, BindingsAsGnomesKeyboardSettingsWriteThem) {
  struct Case {
    const char* binding;
    std::optional<std::string> accelerator;
  };
  const Case cases[] = {
      {"<Primary><Alt>q", "Control+Alt+KeyQ"},    // GNOME Settings' own spelling of Control
      {"<Shift><Super>K", "Shift+Super+KeyK"},    // modifiers in another order, the letter in capitals
      {"<Ctrl><Shift>space", "Control+Shift+Space"},
      {"", std::nullopt},                         // the shortcut switched off
      {"<Control>not-a-key", std::nullopt},
      {"<Control>Help", std::nullopt},            // a key Quillet has no name for
  };
  for (const auto& c : cases) EXPECT_EQ(accelerator_of_gnome_binding(c.binding), c.accelerator) << c.binding;
}

TEST(QtKeyCode, AcceleratorsAsKdeShortcutRegistryKeysAndBack) {
  struct Case {
    const char* accelerator;
    int key;
  };
  const Case cases[] = {
      {"Control+Shift+Space", 0x06000020},   // the registry's own entry for the default hotkey
      {"Alt+KeyQ", 0x08000051},
      {"Control+Alt+Super+Digit7", 0x1C000037},
      {"Super+F12", 0x1100003B},
      {"Control+Enter", 0x05000004},
      {"Control+Shift+PageDown", 0x07000017},
      {"Control+Numpad5", 0x24000035},
      {"Control+NumpadEnter", 0x25000005},
      {"Control+Quote", 0x04000027},
      {"Alt+Backquote", 0x08000060},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_accelerator(c.accelerator);
    ASSERT_TRUE(parsed.ok()) << c.accelerator;
    EXPECT_EQ(qt_key_code(parsed.value()), c.key) << c.accelerator;
    // The key the user gives the shortcut in KDE's settings reads back the same way.
    EXPECT_EQ(accelerator_of_qt_key(c.key), c.accelerator);
  }
  const auto unnamed = parse_accelerator("Control+IntlRo");
  ASSERT_TRUE(unnamed.ok());
  EXPECT_EQ(qt_key_code(unnamed.value()), std::nullopt);
  EXPECT_EQ(accelerator_of_qt_key(0x04000000 | 0x01000058), std::nullopt);  // Ctrl+Help: no name here
}

TEST_F(PortalTest, APortalWithoutTheInterfacesOffersNeither) {
  start_portal({.shortcuts = false, .remote_desktop = false});
  EXPECT_EQ(PortalShortcuts::connect(client_, kBound), nullptr);
  EXPECT_EQ(PortalKeyboard::connect(client_, token_file(), kBound), nullptr);
}

TEST_F(PortalTest, BoundShortcutPressesReachTheHandlerAndTheUsersChangesAreFollowed) {
  auto& portal = start_portal();
  auto shortcuts = PortalShortcuts::connect(client_, kBound);
  ASSERT_NE(shortcuts, nullptr);
  int presses = 0;
  ASSERT_TRUE(shortcuts->register_shortcut("Control+Shift+Space", [&] { ++presses; }).ok());
  EXPECT_THAT(portal.calls(), ElementsAre("GlobalShortcuts.CreateSession", "GlobalShortcuts.ListShortcuts",
                                          "GlobalShortcuts.BindShortcuts"));
  EXPECT_THAT(portal.preferred_triggers(), ElementsAre("CTRL+SHIFT+space"));
  EXPECT_EQ(shortcuts->trigger_description(), "Ctrl+Shift+Space");

  const auto session = portal.last_shortcut_session();
  portal.activate(session, "show-panel");
  ASSERT_TRUE(spin_until([&] { return presses == 1; }));
  // Another session's shortcut, or another shortcut of ours, is not the panel's.
  portal.activate(session + "x", "show-panel");
  portal.activate(session, "other");
  portal.activate(session, "show-panel");
  ASSERT_TRUE(spin_until([&] { return presses == 2; }));
  EXPECT_EQ(presses, 2);

  portal.change_trigger(session, "Super+K");
  ASSERT_TRUE(spin_until([&] { return shortcuts->trigger_description() == "Super+K"; }));

  // Registering again closes the first session; its presses no longer count.
  ASSERT_TRUE(shortcuts->register_shortcut("Alt+KeyQ", [&] { presses += 10; }).ok());
  EXPECT_THAT(portal.closed_sessions(), ElementsAre(session));
  EXPECT_THAT(portal.preferred_triggers(), ElementsAre("CTRL+SHIFT+space", "ALT+q"));
  portal.activate(portal.last_shortcut_session(), "show-panel");
  ASSERT_TRUE(spin_until([&] { return presses == 12; }));
}

TEST_F(PortalTest, PortalThatBindsWhenTheSessionOpensIsNeverAskedToBind) {
  // Each BindShortcuts opens the desktop's shortcut settings there: a start must not call it.
  auto& portal = start_portal({.binds_at_create = true});
  auto shortcuts = PortalShortcuts::connect(client_, kBound);
  ASSERT_NE(shortcuts, nullptr);
  int presses = 0;
  ASSERT_TRUE(shortcuts->register_shortcut("Control+Shift+Space", [&] { ++presses; }).ok());
  EXPECT_THAT(portal.calls(), ElementsAre("GlobalShortcuts.CreateSession", "GlobalShortcuts.ListShortcuts"));
  EXPECT_THAT(portal.preferred_triggers(), ElementsAre("CTRL+SHIFT+space"));
  EXPECT_EQ(shortcuts->trigger_description(), "Ctrl+Shift+Space");
  portal.activate(portal.last_shortcut_session(), "show-panel");
  ASSERT_TRUE(spin_until([&] { return presses == 1; }));

  // The desktop keeps the user's shortcut under the session's name: a later start (a new
  // connection here) opens its session under the same name.
  const auto first = portal.last_shortcut_session();
  shortcuts.reset();
  GDBusConnection* later = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  auto again = PortalShortcuts::connect(later, kBound);
  ASSERT_TRUE(again->register_shortcut("Control+Shift+Space", [] {}).ok());
  const auto name = [](const std::string& path) { return path.substr(path.rfind('/')); };
  EXPECT_EQ(name(portal.last_shortcut_session()), name(first));
  again.reset();
  g_object_unref(later);
}

TEST_F(PortalTest, RefusedBindingFailsClosesItsSessionAndKeepsThePreviousHotkey) {
  auto& portal = start_portal();
  auto shortcuts = PortalShortcuts::connect(client_, kBound);
  ASSERT_NE(shortcuts, nullptr);
  std::ostringstream diagnostics;
  int presses = 0;
  GlobalHotkey hotkey(*shortcuts, [&] { ++presses; }, diagnostics);
  ASSERT_TRUE(hotkey.set_hotkey("Control+Shift+Space").ok());

  portal.bind_answers = {1};  // the user dismisses the desktop's dialog, then accepts the old hotkey
  const auto refused = hotkey.set_hotkey("Alt+KeyQ");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), HasSubstr("dismissed"));
  EXPECT_EQ(CURRENT.get(), "Control+Shift+Space");
  // The refused session is closed; the previous hotkey is bound again and its presses count.
  EXPECT_THAT(portal.preferred_triggers(), ElementsAre("CTRL+SHIFT+space", "ALT+q", "CTRL+SHIFT+space"));
  EXPECT_EQ(portal.closed_sessions().size(), 2u);
  portal.activate(portal.last_shortcut_session(), "show-panel");
  ASSERT_TRUE(spin_until([&] { return presses == 1; }));
}

TEST_F(PortalTest, OnKdeAChangedHotkeyMovesInTheShortcutRegistryAndKeepsTheSession) {
  // Each session under the same name gets the key KDE keeps, whatever trigger it suggests,
  // and binding through the portal opens System Settings: the registry takes the new key.
  auto& portal = start_portal({.binds_at_create = true, .kde_registry = true});
  auto shortcuts = PortalShortcuts::connect(client_, kBound);
  ASSERT_NE(shortcuts, nullptr);
  std::ostringstream diagnostics;
  int presses = 0;
  GlobalHotkey hotkey(*shortcuts, [&] { ++presses; }, diagnostics);
  ASSERT_TRUE(hotkey.set_hotkey("Control+Shift+Space").ok());
  const auto session = portal.last_shortcut_session();

  ASSERT_TRUE(hotkey.set_hotkey("Alt+KeyQ").ok());
  EXPECT_EQ(portal.registry_key("quillet_hotkey"), 0x08000051);
  EXPECT_EQ(portal.registry_key("earlier_run"), FakePortal::kRegistryFirstKey);
  EXPECT_EQ(portal.last_shortcut_session(), session);
  EXPECT_THAT(portal.closed_sessions(), ElementsAre());
  EXPECT_THAT(portal.calls(), Not(Contains("GlobalShortcuts.BindShortcuts")));
  EXPECT_EQ(CURRENT.get(), "Alt+KeyQ");
  portal.activate(session, "show-panel");
  ASSERT_TRUE(spin_until([&] { return presses == 1; }));

  // A key another shortcut holds: refused, and the previous key goes back.
  portal.take_registry_key(0x08000057);
  const auto taken = hotkey.set_hotkey("Alt+KeyW");
  ASSERT_FALSE(taken.ok());
  EXPECT_THAT(taken.error(), HasSubstr("belongs to another of the desktop's shortcuts"));
  EXPECT_EQ(CURRENT.get(), "Alt+KeyQ");
  EXPECT_EQ(portal.registry_key("quillet_hotkey"), 0x08000051);
}

TEST_F(PortalTest, KeyWithoutANameInTheShortcutNotationIsRefusedWithoutAsking) {
  auto& portal = start_portal();
  auto shortcuts = PortalShortcuts::connect(client_, kBound);
  const auto status = shortcuts->register_shortcut("Control+IntlRo", [] {});
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error(), HasSubstr("\"Control+IntlRo\""));
  EXPECT_TRUE(portal.calls().empty());
}

TEST_F(PortalTest, KeyboardIsAskedForOnceTypesTheChordAndKeepsTheRestoreToken) {
  auto& portal = start_portal();
  {
    std::shared_ptr<PortalKeyboard> keyboard = PortalKeyboard::connect(client_, token_file(), kBound);
    ASSERT_NE(keyboard, nullptr);
    // A capture never brings up the desktop's dialog: before anything asked, it has no keys.
    CaptureKeys capture(keyboard);
    EXPECT_FALSE(capture.available());
    EXPECT_FALSE(capture.send({false, 'c'}).ok());
    EXPECT_TRUE(portal.calls().empty());
    EXPECT_FALSE(keyboard->may_ask());
    keyboard->allow_asking();  // the set-up
    ASSERT_TRUE(keyboard->available());
    EXPECT_TRUE(capture.available());
    ASSERT_TRUE(keyboard->send({false, 'v'}).ok());
    ASSERT_TRUE(keyboard->send({true, 'c'}).ok());
    EXPECT_THAT(portal.calls(),
                ElementsAre("RemoteDesktop.CreateSession", "RemoteDesktop.SelectDevices", "RemoteDesktop.Start",
                            "RemoteDesktop.NotifyKeyboardKeycode", "RemoteDesktop.NotifyKeyboardKeycode",
                            "RemoteDesktop.NotifyKeyboardKeycode", "RemoteDesktop.NotifyKeyboardKeycode",
                            "RemoteDesktop.NotifyKeyboardKeycode", "RemoteDesktop.NotifyKeyboardKeycode",
                            "RemoteDesktop.NotifyKeyboardKeycode", "RemoteDesktop.NotifyKeyboardKeycode",
                            "RemoteDesktop.NotifyKeyboardKeycode", "RemoteDesktop.NotifyKeyboardKeycode"));
    EXPECT_THAT(portal.keys(), ElementsAre(Key{29, true}, Key{47, true}, Key{47, false}, Key{29, false},
                                           Key{29, true}, Key{42, true}, Key{46, true}, Key{46, false},
                                           Key{42, false}, Key{29, false}));
  }
  std::ifstream stored(token_file());
  std::string token;
  std::getline(stored, token);
  EXPECT_EQ(token, "token-1");
  EXPECT_EQ(std::filesystem::status(token_file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The next start remembers the set-up and hands the token back, so the desktop need not ask again.
  auto again = PortalKeyboard::connect(client_, token_file(), kBound);
  EXPECT_TRUE(again->may_ask());
  ASSERT_TRUE(again->available());
  EXPECT_THAT(portal.restore_tokens_received(), ElementsAre("", "token-1"));
}

TEST_F(PortalTest, AskingAgainWhileTheDesktopsDialogIsUpReturnsAtOnce) {
  auto& portal = start_portal();
  portal.hold_start_dialog = true;
  auto keyboard = PortalKeyboard::connect(client_, token_file(), kBound);
  keyboard->allow_asking();
  std::thread asking([&keyboard] { EXPECT_TRUE(keyboard->available()); });
  ASSERT_TRUE(spin_until([&] {
    const auto calls = portal.calls();
    return std::count(calls.begin(), calls.end(), "RemoteDesktop.Start") == 1;
  }));
  // The user presses the set-up's button again while the dialog is up: the UI thread must not
  // wait for the dialog's answer.
  keyboard->allow_asking();
  EXPECT_TRUE(keyboard->asking());
  portal.answer_held_dialog();
  asking.join();
  EXPECT_TRUE(keyboard->started());
}

TEST_F(PortalTest, RefusedKeyboardIsNotAskedForAgainAndSendsNothing) {
  auto& portal = start_portal();
  portal.start_answer = 1;
  auto keyboard = PortalKeyboard::connect(client_, token_file(), kBound);
  EXPECT_FALSE(keyboard->available());
  EXPECT_FALSE(keyboard->available());
  EXPECT_FALSE(keyboard->send({false, 'v'}).ok());
  EXPECT_THAT(keyboard->refusal(), HasSubstr("declined"));
  const auto calls = portal.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "RemoteDesktop.Start"), 1);
  EXPECT_TRUE(portal.keys().empty());
  EXPECT_EQ(portal.closed_sessions().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(token_file()));
}

}  // namespace
}  // namespace quillet::linux_backend
