# SPDX-License-Identifier: GPL-3.0-or-later
"""Firefox and Chromium as native Wayland clients on KWin (e2e/kde/session.sh), with the
accessibility bus on: the table of fields and scripts of e2e/wayland/test_browsers.py, with
the hotkey the portal binds and keys pressed through the remote-desktop portal. KDE's portal
lets Quillet type without asking, so a browser gets the result by Ctrl+V.

    QUILLET_BUILD=build e2e/kde/session.sh /usr/bin/python3 -m unittest discover -s e2e/kde -t e2e/kde \\
        -p test_kde_browsers.py -v
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "wayland"))

from test_browsers import (CHROMIUM, FIREFOX, RemoteKeyboardBrowserCases, active_application_pid,  # noqa: E402
                           start_chromium, start_firefox)
from harness import eventually  # noqa: E402
from remote_keys import portal_keyboard  # noqa: E402


class KdeBrowserCases(RemoteKeyboardBrowserCases):
    TYPES_THE_PASTE = True

    @classmethod
    def setUpClass(cls):
        cls.keyboard = portal_keyboard()
        super().setUpClass()

    @classmethod
    def wait_for_desktop(cls):
        eventually(lambda: "the desktop bound the hotkey" in cls.quillet.stderr_text(), what="the hotkey bound")
        eventually(lambda: active_application_pid() == cls.browser.process.pid, timeout=120, step=0.2,
                   what="the browser's window")



@unittest.skipUnless(FIREFOX, "Firefox is not installed")
class FirefoxOnKdeTest(KdeBrowserCases, unittest.TestCase):
    START = staticmethod(start_firefox)


@unittest.skipUnless(CHROMIUM, "Chromium is not installed")
class ChromiumOnKdeTest(KdeBrowserCases, unittest.TestCase):
    START = staticmethod(start_chromium)


if __name__ == "__main__":
    unittest.main()
