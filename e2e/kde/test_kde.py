# SPDX-License-Identifier: GPL-3.0-or-later
"""Quillet on KDE Plasma's own compositor and desktop portal (e2e/kde/session.sh): KWin
5.27 on its virtual back end, xdg-desktop-portal-kde. The hotkey is the portal's global
shortcut, bound when the shortcut session opens without opening System Settings; the panel is
a layer-shell overlay that takes the keyboard exclusively (KWin offers no on-demand keyboard).

    QUILLET_BUILD=build e2e/kde/session.sh python3 -m unittest discover -s e2e/kde -t e2e/kde -p 'test_*.py' -v
"""

import os
import subprocess
import sys
import unittest
from pathlib import Path

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from desktop_loop import DesktopLoop, DesktopTarget  # noqa: E402
from harness import BIN, eventually  # noqa: E402
from remote_keys import portal_keyboard  # noqa: E402

ROOT = Path(os.environ["QUILLET_SESSION_ROOT"])
# Qt's code for Alt+W, as KDE's shortcut registry stores it.
QT_ALT_W = 0x08000000 | ord("W")


def give_quillet_another_key_in_kde(qt_key):
    """What System Settings → Shortcuts does when the user gives Quillet's shortcut another key:
    it sets the key of the live action in KDE's shortcut registry."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def call(path, interface, method, args, reply):
        return bus.call_sync("org.kde.kglobalaccel", path, interface, method, args, GLib.VariantType(reply),
                             Gio.DBusCallFlags.NONE, 3000, None).unpack()

    component = "org.kde.kglobalaccel.Component"
    for path in call("/kglobalaccel", "org.kde.KGlobalAccel", "allComponents", None, "(ao)")[0]:
        if not call(path, component, "isActive", None, "(b)")[0]:
            continue
        for name, friendly, unique, unique_friendly, *_ in call(path, component, "allShortcutInfos", None,
                                                                 "(a(ssssssaiai))")[0]:
            if (name, friendly) == ("show-panel", "Show the Quillet panel"):
                call("/kglobalaccel", "org.kde.KGlobalAccel", "setForeignShortcutKeys",
                     GLib.Variant("(asa(ai))", ([unique, name, unique_friendly, friendly], [([qt_key, 0, 0, 0],)])),
                     "()")
                return
    raise AssertionError("Quillet's shortcut is not in KDE's shortcut registry")
os.environ.setdefault("QUILLET_SCREENSHOT_PYTHON", str(ROOT / "screenshot-python3"))


class KdeLoop(DesktopLoop, unittest.TestCase):
    desktop = "kde"

    @classmethod
    def setUpClass(cls):
        cls.keyboard = portal_keyboard()

    def wait_for_hotkey(self):
        eventually(lambda: "the desktop bound the hotkey" in self.quillet.stderr_text(), what="the hotkey bound")

    def test_hotkey_is_bound_at_start_without_opening_system_settings(self):
        for _ in ("first start", "second start"):
            self.start()
            self.assertEqual(self.quillet.invoke("session_paths")[1]["hotkey"], "portal")
            self.assertNotIn("hotkey registration failed", self.quillet.stderr_text())
            self.quillet.stop()
            self.quillet = None
        opened = ROOT / "opened.log"
        self.assertFalse(opened.exists(), opened.read_text() if opened.exists() else "")

    def test_a_terminal_without_accessibility_gets_no_interrupt_from_the_copy_keystroke(self):
        # Wayland shows no client another's window class: a terminal cannot be told from an
        # editor, so the keystroke must be one that interrupts nothing there.
        self.target = DesktopTarget("make world", "--terminal", accessible=False)
        self.target.command("own-clipboard the user's own copy")
        self.start_with_keystrokes({"prefillFrom": "selection"})
        self.target.select(0, len("make world"))
        gen = self.open_panel()
        self.assertIsNone(self.quillet.event("quillet://selection-ready", gen)["selection"])
        diagnosis = self.diagnosis()
        self.assertEqual((diagnosis["fallbackAttempted"], diagnosis["fallbackResult"]), (True, "noChange"), diagnosis)
        self.assertEqual(self.target.command("interrupts"), {"interrupts": 0})
        self.press("escape")
        self.assertEqual(self.clipboard_of_target()["text"], "the user's own copy")

    def test_panel_hides_when_the_user_goes_to_another_window(self):
        self.target = DesktopTarget("hello brave new world")
        self.start()
        self.summon("hello brave new world")
        other = DesktopTarget("another window")
        try:
            eventually(lambda: not self.panel_shown(), what="the panel to hide once another window has the keyboard")
        finally:
            other.quit()

    def new_key_opens_the_panel_and_the_old_one_not(self):
        recorder = "document.querySelector('button.hotkey')"
        eventually(self.settings_page(
            f"{recorder}.getAttribute('aria-label') === 'Global hotkey Alt+KeyQ, activate to change'"),
            what="the recorder to show Alt+Q")
        self.press("alt", "f4")
        eventually(self.target.active, what="the keyboard back in the target once the settings window closed")

        # The old key first, then the new one: had the old key still opened the panel, the new
        # one would close it again.
        self.hotkey = ("ctrl", "shift", "space", "+", "alt", "q")
        before = self.quillet.last_panel_gen()
        gen = self.summon("hello brave new world")
        self.assertTrue(self.panel_shown())
        opened = [payload["gen"] for name, payload in self.quillet.events() if name == "quillet://panel-open"]
        self.assertEqual([g for g in opened if g > before], [gen])

    def test_hotkey_recorded_in_settings_moves_to_the_new_key_without_system_settings(self):
        self.target = DesktopTarget("hello brave new world")
        self.start()
        # A second start opens the running copy's settings window, which takes the keyboard.
        subprocess.run([str(BIN / "quillet-hooked"), "--settings"], check=True, timeout=30)
        recorder = "document.querySelector('button.hotkey')"
        eventually(self.settings_page(f"{recorder} !== null && document.hasFocus()"),
                   what="the settings window with the keyboard")
        self.quillet.script(f"{recorder}.click(); return true", window="Quillet Settings")
        eventually(self.settings_page(f"{recorder}.getAttribute('aria-label') === 'Press a key combination'"),
                   what="the recorder to listen")
        self.press("alt", "q")
        try:
            self.new_key_opens_the_panel_and_the_old_one_not()
        finally:
            # KDE keeps the key for the next tests' sessions.
            self.assertEqual(self.quillet.invoke("set_hotkey", {"accel": "Control+Shift+Space"}), ("ok", None))
        opened = ROOT / "opened.log"
        self.assertFalse(opened.exists(), opened.read_text() if opened.exists() else "")

    def test_a_key_given_in_kdes_settings_is_the_one_quillet_shows_and_stores(self):
        self.target = DesktopTarget("hello brave new world")
        self.start()
        subprocess.run([str(BIN / "quillet-hooked"), "--settings"], check=True, timeout=30)
        self.settings_show_hotkey("Control+Shift+Space")
        give_quillet_another_key_in_kde(QT_ALT_W)
        try:
            # The open window follows at once; a later start finds the key KDE kept.
            self.settings_show_hotkey("Alt+KeyW", stored=True)
            self.assertIn("the desktop's settings moved the hotkey to Alt+KeyW", self.quillet.stderr_text())
            self.quillet.stop()
            self.start()
            subprocess.run([str(BIN / "quillet-hooked"), "--settings"], check=True, timeout=30)
            self.settings_show_hotkey("Alt+KeyW", stored=True)
            self.press("alt", "f4")
            eventually(self.target.active, what="the keyboard back in the target once the settings window closed")
            self.hotkey = ("alt", "w")
            self.summon("hello brave new world")
        finally:
            # KDE keeps the key for the next tests' sessions.
            self.assertEqual(self.quillet.invoke("set_hotkey", {"accel": "Control+Shift+Space"}), ("ok", None))

if __name__ == "__main__":
    unittest.main()
