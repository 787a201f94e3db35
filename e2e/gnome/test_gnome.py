# SPDX-License-Identifier: GPL-3.0-or-later
"""Quillet on GNOME's own compositor (e2e/gnome/session.sh): GNOME Shell 43 headless, GNOME's
media-keys daemon and xdg-desktop-portal-gnome, which has no global shortcuts (KDE's portal runs
beside it, as on many machines, and offers global shortcuts it cannot bind). Quillet adds its
shortcut to GNOME's custom keyboard shortcuts from the settings window; the shortcut runs
Quillet again, and the running copy shows the panel as an ordinary window that takes the
keyboard.

    QUILLET_BUILD=build e2e/gnome/session.sh python3 -m unittest discover -s e2e/gnome -t e2e/gnome -p 'test_*.py' -v
"""

import os
import subprocess
import sys
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from desktop_loop import MARKER, DesktopLoop, DesktopTarget  # noqa: E402
from harness import BIN, Quillet, eventually  # noqa: E402
from remote_keys import MutterKeyboard, chord  # noqa: E402

LIST = ("org.gnome.settings-daemon.plugins.media-keys", "custom-keybindings")
ENTRY = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:" \
        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/{}/"
OWN = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/quillet/"
USERS = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/"


def gsettings(*args):
    return subprocess.run(["gsettings", *args], check=True, capture_output=True, text=True).stdout.strip()


def consent_button(label, role="push button"):
    """A control of GNOME's remote-desktop dialog, if it is up: the "Allow remote interaction"
    check box, which the user ticks first, and the Share button."""
    desktop = Atspi.get_desktop(0)
    def find(node, depth):
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is None:
                continue
            if child.get_role_name() == role and (child.get_name() or "").endswith(label):
                return child
            found = depth < 10 and find(child, depth + 1)
            if found:
                return found
        return None
    try:
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == "xdg-desktop-portal-gnome":
                return find(app, 0)
    except GLib.Error:
        pass  # the dialog closed while it was being read
    return None


def share_the_keyboard():
    """What the user does in GNOME's remote-desktop dialog: ticks "Allow remote interaction",
    then presses Share."""
    Atspi.Action.do_action(consent_button("Allow remote interaction", role="check box"), 0)
    share = eventually(
        lambda: (button := consent_button("Share")) and button.get_state_set().contains(Atspi.StateType.SENSITIVE)
        and button, what="Share to be enabled once remote interaction is ticked")
    Atspi.Action.do_action(share, 0)
    eventually(lambda: consent_button("Share") is None, what="the dialog to close")


def shortcut_list():
    listed = gsettings("get", *LIST)
    return [] if listed.startswith("@as") else [p.strip(" '") for p in listed.strip("[]").split(",")]


class GnomeLoop(DesktopLoop, unittest.TestCase):
    desktop = "gnome"
    # GNOME shows the clipboard only to the application with the keyboard: what it held before
    # the copy keystroke cannot be seen, nor put back.
    clipboard_restored = False

    @classmethod
    def setUpClass(cls):
        cls.keyboard = MutterKeyboard()
        # GNOME Shell starts in the overview, where no window has the keyboard: Escape leaves it.
        chord(cls.keyboard, "escape")
        # A shortcut of the user's own, which Quillet must keep.
        gsettings("set", ENTRY.format("custom0"), "name", "Terminal")
        gsettings("set", ENTRY.format("custom0"), "command", "true")
        gsettings("set", ENTRY.format("custom0"), "binding", "<Super>t")
        gsettings("set", *LIST, f"['{USERS}']")

    def setUp(self):
        super().setUp()
        self.add_quillet_shortcut()

    def allow_keystrokes(self):
        self.addCleanup(self.forget_keystroke_consent)
        # Once the user has allowed it in the set-up, each start asks GNOME at once.
        if not (Path(os.environ["XDG_STATE_HOME"]) / "dev.quillet.Quillet" / "remote-desktop-allowed").exists():
            self.quillet.invoke("ax_trusted", {"prompt": True})
        eventually(lambda: consent_button("Share"), what="GNOME's remote-desktop dialog")
        share_the_keyboard()
        eventually(lambda: "copy and paste keystrokes through" in self.quillet.stderr_text(),
                   what="the remote-desktop keyboard to start")

    def open_settings(self):
        subprocess.run([str(BIN / "quillet-hooked"), "--settings"], check=True, timeout=30)

    def add_quillet_shortcut(self):
        """What the user does once: Settings → General → "Add shortcut to GNOME"."""
        if OWN in shortcut_list():
            return
        quillet = Quillet()
        try:
            self.quillet = quillet
            self.open_settings()
            button = "document.querySelector('[data-testid=add-gnome-shortcut]')"
            eventually(self.settings_page(f"{button} !== null"), what="the Add shortcut to GNOME button")
            self.quillet.script(f"{button}.click(); return true", window="Quillet Settings")
            eventually(self.settings_page("document.querySelector('[data-testid=remove-gnome-shortcut]') !== null"),
                       what="the offer to remove the shortcut again")
        finally:
            quillet.stop()
            self.quillet = None

    def test_a_portal_that_opens_no_shortcut_session_leads_to_the_desktop_shortcut(self):
        # KDE's portal runs beside GNOME's here: it names global shortcuts and cannot bind them.
        self.quillet = Quillet()
        self.assertEqual(self.quillet.invoke("session_paths")[1]["hotkey"], "desktopShortcut")
        stderr = self.quillet.stderr_text()
        self.assertIn("no shortcut session was opened", stderr)
        self.assertIn("hotkey: none offered to applications \u2014 add a keyboard shortcut that runs", stderr)
        self.assertEqual(self.quillet.invoke("desktop_shortcut", {"action": "status"})[1],
                         {"offered": True, "added": True, "binding": "<Control><Shift>space"})
        self.assertEqual(self.quillet.invoke("desktop_shortcut", {"action": "status"})[1],
                         {"offered": True, "added": True, "binding": "<Control><Shift>space"})

    def notifications_at_start(self):
        """The notifications' texts Quillet sends while it starts."""
        monitor = subprocess.Popen(["dbus-monitor", "--session", "--monitor",
                                    "interface='org.freedesktop.Notifications',member='Notify'"],
                                   stdout=subprocess.PIPE, text=True)
        try:
            monitor.stdout.readline()  # monitoring has begun
            self.quillet = Quillet()
        finally:
            monitor.terminate()
            output = monitor.communicate(timeout=30)[0]
        return output

    def test_the_start_asks_for_a_desktop_shortcut_only_while_quillet_has_none(self):
        for added in (True, False):
            with self.subTest(added=added):
                if not added:
                    gsettings("set", *LIST, f"['{USERS}']")
                notifications = self.notifications_at_start()
                self.assertEqual("Add a keyboard shortcut for Quillet" in notifications, not added, notifications)
                self.quillet.stop()
                self.quillet = None

    def test_the_wizard_asks_for_the_keyboard_and_a_capture_does_not(self):
        # A capture first: GNOME's dialog would take the keyboard from the panel.
        self.test_key_press_panel_with_the_selection_return_puts_emojicrypt_back()
        self.assertIsNone(consent_button("Share"))
        self.quillet.stop()
        self.quillet = Quillet(stored="fresh")
        eventually(lambda: consent_button("Share"), what="GNOME's remote-desktop dialog once the wizard opens")
        share_the_keyboard()
        self.assertEqual(self.quillet.invoke("session_paths")[1]["sendsKeys"], True)
        self.assertNotIn("no copy or paste keystrokes", self.quillet.stderr_text())

    def test_once_set_up_a_later_start_asks_at_once_and_the_copy_keystroke_works_again(self):
        self.target = DesktopTarget("copied without accessibility", accessible=False)
        self.start_with_keystrokes()
        self.quillet.stop()
        # GNOME 43 gives no restore token for the remote desktop: each start asks, before any capture.
        self.start({"defaultTemplateId": "emojicrypt"})
        eventually(lambda: consent_button("Share"), what="GNOME's remote-desktop dialog at start")
        share_the_keyboard()
        eventually(lambda: "copy and paste keystrokes through" in self.quillet.stderr_text(),
                   what="the remote-desktop keyboard to start")
        self.summon("copied without accessibility")
        diagnosis = self.diagnosis()
        self.assertEqual((diagnosis["fallbackAttempted"], diagnosis["fallbackResult"]), (True, "success"), diagnosis)

    def test_a_capture_keeps_its_text_through_the_remote_desktop_dialog(self):
        self.target = DesktopTarget("hello brave new world")
        self.start({"defaultTemplateId": "emojicrypt", "autoPasteBack": True})
        self.summon("hello brave new world")
        # The dialog comes up over the panel (asked here by the set-up's accessibility check;
        # a start after an earlier set-up asks the same way).
        consent = Path(os.environ["XDG_STATE_HOME"]) / "dev.quillet.Quillet" / "remote-desktop-allowed"
        self.addCleanup(consent.unlink, missing_ok=True)
        self.quillet.invoke("ax_trusted", {"prompt": True})
        eventually(lambda: consent_button("Share"), what="GNOME's remote-desktop dialog")
        share_the_keyboard()
        self.assertTrue(self.panel_shown(), "the panel hid while the dialog had the keyboard")
        eventually(self.panel_has_keyboard, what="the keyboard back in the panel once the dialog closed")
        self.assertEqual(self.page("document.querySelector('textarea.input').value"), "hello brave new world")
        self.press("return")
        eventually(lambda: self.target.text().startswith(MARKER), what="the encoded text in place of the selection")

    def test_a_second_start_with_a_focus_token_shows_the_panel(self):
        self.quillet = Quillet()
        before = self.quillet.last_panel_gen()
        subprocess.run([str(BIN / "quillet-hooked")], env=dict(os.environ, XDG_ACTIVATION_TOKEN="from-the-launcher"),
                       check=True, timeout=30)
        eventually(lambda: self.quillet.last_panel_gen() > before, what="the panel after a second start with a token")

    def test_added_shortcut_keeps_the_users_own_and_the_recorder_changes_it(self):
        self.assertEqual(shortcut_list(), [USERS, OWN])
        self.assertEqual(gsettings("get", ENTRY.format("quillet"), "binding"), "'<Control><Shift>space'")
        self.assertTrue(gsettings("get", ENTRY.format("quillet"), "command").endswith("quillet-hooked'"))
        self.quillet = Quillet()
        self.assertEqual(self.quillet.invoke("set_hotkey", {"accel": "Alt+KeyQ"}), ("ok", None))
        self.assertEqual(gsettings("get", ENTRY.format("quillet"), "binding"), "'<Alt>q'")
        self.assertEqual(self.quillet.invoke("set_hotkey", {"accel": "Control+Shift+Space"}), ("ok", None))
        self.assertEqual(self.quillet.invoke("desktop_shortcut", {"action": "remove"})[1],
                         {"offered": True, "added": False, "binding": ""})
        self.assertEqual(shortcut_list(), [USERS])
        self.assertEqual(gsettings("get", ENTRY.format("custom0"), "binding"), "'<Super>t'")
        status, message = self.quillet.invoke("set_hotkey", {"accel": "Alt+KeyQ"})
        self.assertEqual(status, "err")
        self.assertIn("runs \u201cquillet\u201d", message)

    def test_a_key_given_in_gnomes_settings_is_the_one_quillet_shows_and_stores(self):
        self.target = DesktopTarget("hello brave new world")
        self.quillet = Quillet()
        self.open_settings()
        self.settings_show_hotkey("Control+Shift+Space")
        # What GNOME's keyboard settings write when the user gives Quillet's shortcut another key.
        self.addCleanup(gsettings, "set", ENTRY.format("quillet"), "binding", "<Control><Shift>space")
        gsettings("set", ENTRY.format("quillet"), "binding", "<Alt>w")
        # The open window follows at once; a later start finds GNOME's key.
        self.settings_show_hotkey("Alt+KeyW", stored=True)
        self.quillet.stop()
        self.quillet = Quillet()
        self.open_settings()
        self.settings_show_hotkey("Alt+KeyW", stored=True)
        self.press("alt", "f4")
        eventually(self.target.active, what="the keyboard back in the target once the settings window closed")
        self.hotkey = ("alt", "w")
        self.summon("hello brave new world")


if __name__ == "__main__":
    unittest.main()
