# SPDX-License-Identifier: GPL-3.0-or-later
"""Firefox and Chromium as native Wayland clients on GNOME Shell (e2e/gnome/session.sh), with
the accessibility bus on: the table of fields and scripts of e2e/wayland/test_browsers.py, with
GNOME's custom shortcut running Quillet and keys pressed through Mutter's remote desktop.
The user has let Quillet type once, in GNOME's remote-desktop dialog (as the wizard asks), so a
browser gets the result by Ctrl+V. GNOME offers no data-control protocol, so the tests neither
set nor read the clipboard from outside: the capture must type nothing.

    QUILLET_BUILD=build e2e/gnome/session.sh /usr/bin/python3 -m unittest discover -s e2e/gnome -t e2e/gnome \\
        -p test_gnome_browsers.py -v
"""

import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "wayland"))

from test_browsers import (CHROMIUM, FIREFOX, LOOP_CONFIG, RemoteKeyboardBrowserCases,  # noqa: E402
                           active_application_pid, start_chromium, start_firefox)
from harness import BIN, Quillet, eventually  # noqa: E402
from remote_keys import MutterKeyboard, chord  # noqa: E402
from test_gnome import consent_button, share_the_keyboard  # noqa: E402

LIST = ("org.gnome.settings-daemon.plugins.media-keys", "custom-keybindings")
OWN = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/quillet/"
ENTRY = f"org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:{OWN}"


def gsettings(*args):
    subprocess.run(["gsettings", *args], check=True, capture_output=True, text=True)


def let_quillet_type(quillet):
    """What the wizard leads to: GNOME's remote-desktop dialog, answered."""
    quillet.invoke("ax_trusted", {"prompt": True})
    eventually(lambda: consent_button("Share"), what="GNOME's remote-desktop dialog")
    share_the_keyboard()


class GnomeBrowserCases(RemoteKeyboardBrowserCases):
    READS_CLIPBOARD = False
    TYPES_THE_PASTE = True
    # One Quillet for both browsers: the user lets it type once, in GNOME's dialog.
    shared_quillet = None

    @classmethod
    def setUpClass(cls):
        if GnomeBrowserCases.keyboard is None:
            GnomeBrowserCases.keyboard = MutterKeyboard()
            # GNOME Shell starts in the overview, where no window has the keyboard.
            chord(GnomeBrowserCases.keyboard, "escape")
        # The shortcut the settings window adds (its own test clicks it there).
        gsettings("set", ENTRY, "name", "Quillet")
        gsettings("set", ENTRY, "command", str(BIN / "quillet-hooked"))
        gsettings("set", ENTRY, "binding", "<Control><Shift>space")
        gsettings("set", *LIST, f"['{OWN}']")
        super().setUpClass()

    @classmethod
    def wait_for_desktop(cls):
        eventually(lambda: active_application_pid() == cls.browser.process.pid, timeout=120, step=0.2,
                   what="the browser's window")

    @classmethod
    def start_quillet(cls):
        if GnomeBrowserCases.shared_quillet is None:
            quillet = Quillet(LOOP_CONFIG)
            GnomeBrowserCases.shared_quillet = quillet
            let_quillet_type(quillet)
        return GnomeBrowserCases.shared_quillet

    @classmethod
    def stop_quillet(cls):
        pass

    def set_users_clipboard(self):
        pass



@unittest.skipUnless(FIREFOX, "Firefox is not installed")
class FirefoxOnGnomeTest(GnomeBrowserCases, unittest.TestCase):
    START = staticmethod(start_firefox)


@unittest.skipUnless(CHROMIUM, "Chromium is not installed")
class ChromiumOnGnomeTest(GnomeBrowserCases, unittest.TestCase):
    START = staticmethod(start_chromium)


def tearDownModule():
    if GnomeBrowserCases.shared_quillet:
        GnomeBrowserCases.shared_quillet.stop()


if __name__ == "__main__":
    unittest.main()
