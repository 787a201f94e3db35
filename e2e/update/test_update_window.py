"""The update window and the settings window's Updates section in the real app, against the
real core: the window opened by open_update_window (as the background check opens it) shows
what the core's updater answered, and the Updates section shows the version and saves its switch.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/update --pattern 'test_*.py'
"""

import json
import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import APP_ID, BIN, SETTINGS_TITLE, Quillet, eventually, run  # noqa: E402

UPDATE_TITLE = "Quillet Update"
CONFIG = Path(os.environ.get("XDG_CONFIG_HOME", "/nonexistent")) / APP_ID / "config.json"


def windows(title):
    try:
        return run("xdotool", "search", "--all", "--name", f"^{title}$").split()
    except subprocess.CalledProcessError:
        return []


def open_update_window(quillet):
    """Asks for the update window from the panel page as its background check does: from the
    page's own event loop. (A window opened while a hook script is still running in the panel
    page never paints in this rig, though its page runs.)"""
    message = json.dumps(json.dumps({"kind": "invoke", "name": "open_update_window", "args": {}}))
    quillet.script(f"setTimeout(() => window.webkit.messageHandlers.quillet.postMessage({message}), 0); return true")


def visible_text(quillet, selector):
    return quillet.script(f"return document.querySelector({json.dumps(selector)})?.textContent?.trim() ?? null",
                          window=UPDATE_TITLE)


class UpdateWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.quillet = Quillet({"theme": "light"})
        cls.version = run(str(BIN / "quillet"), "--version").strip().removeprefix("Quillet ")

    @classmethod
    def tearDownClass(cls):
        cls.quillet.stop()

    def test_opened_by_the_core_it_shows_the_outcome_of_a_real_check(self):
        open_update_window(self.quillet)
        window = eventually(lambda: windows(UPDATE_TITLE), what="the update window")[0]
        size = run("xdotool", "getwindowgeometry", window).split("Geometry: ")[1].split()[0]
        self.assertEqual(size, "480x580")

        def settled():
            try:
                state = self.quillet.script("return document.querySelector('main')?.dataset.state ?? null",
                                            window=UPDATE_TITLE)
            except AssertionError:
                return None
            return state if state not in (None, "loading") else None
        # This build has no reachable update manifest, so the check fails, and says so.
        self.assertEqual(eventually(settled, what="the check to answer"), "error")
        self.assertEqual(visible_text(self.quillet, "h1"), "Couldn't check for updates")
        message = visible_text(self.quillet, "[role=alert]")
        self.assertTrue(message.startswith("Couldn't check for updates — "), message)
        self.assertGreater(len(message), len("Couldn't check for updates — "))
        self.assertLessEqual(len(message), 200)
        buttons = self.quillet.script("return [...document.querySelectorAll('button')].map((b) => b.textContent.trim())",
                                      window=UPDATE_TITLE)
        self.assertEqual(buttons, ["Close"])

        # Asking again brings the same window forward instead of opening a second one.
        self.quillet.invoke("open_update_window")
        self.assertEqual(windows(UPDATE_TITLE), [window])

        self.quillet.script("document.querySelector('button').click(); return true", window=UPDATE_TITLE)
        eventually(lambda: not windows(UPDATE_TITLE), what="Close to close the window")
        self.assertEqual(self.quillet.invoke("update_dismissed"), ("ok", False))

    def test_settings_updates_section_shows_the_version_and_saves_its_switch(self):
        self.quillet.open_settings()
        page = lambda body: self.quillet.script(body, window=SETTINGS_TITLE)  # noqa: E731
        page("[...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === 'Updates').click(); "
             "return true")
        eventually(lambda: page("return document.querySelector('[data-testid=app-version]')?.textContent ?? null")
                   == f"Quillet {self.version}", what="the version in the Updates section")
        switch = "document.querySelector('[role=switch][aria-label=\"Automatically check for updates\"]')"
        self.assertEqual(page(f"return {switch}.getAttribute('aria-checked')"), "true")
        page(f"{switch}.click(); return true")
        eventually(lambda: json.loads(CONFIG.read_text()).get("autoCheckUpdates") is False,
                   what="autoCheckUpdates off in config.json")
        page(f"{switch}.click(); return true")
        eventually(lambda: json.loads(CONFIG.read_text()).get("autoCheckUpdates") is True,
                   what="autoCheckUpdates on in config.json")
        for window in windows(SETTINGS_TITLE):
            subprocess.run(["xdotool", "windowclose", window], capture_output=True)


if __name__ == "__main__":
    unittest.main()
