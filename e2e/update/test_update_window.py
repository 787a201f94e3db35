# SPDX-License-Identifier: GPL-3.0-or-later
"""The update window and the settings window's Updates section in the real app, against the
real core and its updater service: opened by open_update_window, the window shows the release
that the core found in a manifest served on 127.0.0.1, and "Later" sets the core's dismissed
flag; with no manifest reachable it says the check failed; the Updates section shows the version
and saves its switch. (test_self_update.py installs a release through the window.)

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/update --pattern 'test_*.py'
"""

import functools
import json
import os
import platform
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import APP_ID, BIN, SETTINGS_TITLE, Quillet, eventually, run  # noqa: E402
from local_http import LocalServer, QuietFileHandler  # noqa: E402

UPDATE_TITLE = "Quillet Update"
CONFIG = Path(os.environ.get("XDG_CONFIG_HOME", "/nonexistent")) / APP_ID / "config.json"
# Nothing listens on the discard port: the check fails at once.
UNREACHABLE = "http://127.0.0.1:9/latest.json"
NOTES = "## Added\n- Dark mode\n## Fixed\n- Crash"


def windows(title):
    try:
        return run("xdotool", "search", "--all", "--name", f"^{title}$").split()
    except subprocess.CalledProcessError:
        return []


def open_update_window(quillet):
    """Asks for the update window from the panel page's own event loop, as its background check
    does. (A window opened while a hook script is still running in the panel page never paints
    in this rig, though its page runs.)"""
    message = json.dumps(json.dumps({"kind": "invoke", "name": "open_update_window", "args": {}}))
    quillet.script(f"setTimeout(() => window.webkit.messageHandlers.quillet.postMessage({message}), 0); return true")


def visible_text(quillet, selector):
    return quillet.script(f"return document.querySelector({json.dumps(selector)})?.textContent?.trim() ?? null",
                          window=UPDATE_TITLE)


def start(manifest_url, config=None):
    """Quillet with the test's manifest address; the signing key is never used, as nothing is
    installed here."""
    return Quillet({"theme": "light", **(config or {})},
                   env={"QUILLET_TEST_UPDATE_URLS": manifest_url,
                        "QUILLET_TEST_UPDATE_KEY": "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3"})


class UpdateWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.version = run(str(BIN / "quillet"), "--version").strip().removeprefix("Quillet ")
        cls.folder = tempfile.TemporaryDirectory(prefix="quillet-e2e-manifest.")
        cls.server = LocalServer(functools.partial(QuietFileHandler, directory=cls.folder.name))
        cls.manifest_url = f"{cls.server.url}/latest.json"
        # Only the check reads this; the archive and its signature are never fetched.
        Path(cls.folder.name, "latest.json").write_text(json.dumps({
            "version": "9.9.0",
            "date": None,
            "notes": NOTES,
            "platforms": {f"linux-{platform.machine()}": {
                "url": f"{cls.server.url}/quillet-9.9.0.tar.gz",
                "signature": "untrusted comment: not used\nRUQ=\n"}},
        }))

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.folder.cleanup()

    def setUp(self):
        self.quillet = None

    def tearDown(self):
        if self.quillet:
            self.quillet.stop()

    def page(self, body):
        return self.quillet.script(body, window=UPDATE_TITLE)

    def text(self, selector):
        return visible_text(self.quillet, selector)

    def settled_state(self):
        try:
            state = self.page("return document.querySelector('main')?.dataset.state ?? null")
        except AssertionError:
            return None
        return state if state not in (None, "loading") else None

    def test_a_release_found_by_the_core_is_offered_and_later_keeps_it_quiet(self):
        # The background check stays off: the window is opened here, as that check would open it.
        self.quillet = start(self.manifest_url, {"autoCheckUpdates": False})
        open_update_window(self.quillet)
        window = eventually(lambda: windows(UPDATE_TITLE), what="the update window")[0]
        size = run("xdotool", "getwindowgeometry", window).split("Geometry: ")[1].split()[0]
        self.assertEqual(size, "480x580")
        self.assertEqual(eventually(self.settled_state, what="the window's own check"), "ready")
        self.assertEqual(self.text("h1"), "Quillet 9.9.0")
        self.assertEqual(" ".join(self.text(".versions").split()), f"{self.version} 9.9.0")
        groups = self.page("""return [...document.querySelectorAll('.changelog .group')].map((g) =>
            [g.querySelector('h3')?.textContent.trim(), g.querySelector('[data-icon]')?.dataset.icon,
             [...g.querySelectorAll('li')].map((li) => li.textContent.trim())])""")
        self.assertEqual(groups, [["Added", "sparkles", ["Dark mode"]], ["Fixed", "wrench", ["Crash"]]])

        # Asking again brings the same window forward instead of opening a second one.
        open_update_window(self.quillet)
        self.assertEqual(windows(UPDATE_TITLE), [window])

        self.assertEqual(self.quillet.invoke("update_dismissed"), ("ok", False))
        self.page("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Later').click(); "
                  "return true")
        eventually(lambda: not windows(UPDATE_TITLE), what="Later to close the window")
        self.assertEqual(self.quillet.invoke("update_dismissed"), ("ok", True))

    def test_with_no_manifest_reachable_the_window_says_the_check_failed(self):
        self.quillet = start(UNREACHABLE, {"autoCheckUpdates": False})
        open_update_window(self.quillet)
        eventually(lambda: windows(UPDATE_TITLE), what="the update window")
        self.assertEqual(eventually(self.settled_state, what="the check to answer"), "error")
        self.assertEqual(self.text("h1"), "Couldn't check for updates")
        message = self.text("[role=alert]")
        self.assertTrue(message.startswith("Couldn't check for updates — "), message)
        self.assertGreater(len(message), len("Couldn't check for updates — "))
        self.assertLessEqual(len(message), 200)
        self.assertEqual(self.page("return [...document.querySelectorAll('button')].map((b) => b.textContent.trim())"),
                         ["Close"])
        self.page("document.querySelector('button').click(); return true")
        eventually(lambda: not windows(UPDATE_TITLE), what="Close to close the window")
        self.assertEqual(self.quillet.invoke("update_dismissed"), ("ok", False))

    def test_settings_updates_section_shows_the_version_and_saves_its_switch(self):
        self.quillet = start(UNREACHABLE, {"autoCheckUpdates": False})
        self.quillet.open_settings()
        page = lambda body: self.quillet.script(body, window=SETTINGS_TITLE)  # noqa: E731
        page("[...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === 'Updates').click(); "
             "return true")
        eventually(lambda: page("return document.querySelector('[data-testid=app-version]')?.textContent ?? null")
                   == f"Quillet {self.version}", what="the version in the Updates section")
        switch = "document.querySelector('[role=switch][aria-label=\"Automatically check for updates\"]')"
        self.assertEqual(page(f"return {switch}.getAttribute('aria-checked')"), "false")
        page(f"{switch}.click(); return true")
        eventually(lambda: json.loads(CONFIG.read_text()).get("autoCheckUpdates") is True,
                   what="autoCheckUpdates on in config.json")
        page(f"{switch}.click(); return true")
        eventually(lambda: json.loads(CONFIG.read_text()).get("autoCheckUpdates") is False,
                   what="autoCheckUpdates off in config.json")


if __name__ == "__main__":
    unittest.main()
