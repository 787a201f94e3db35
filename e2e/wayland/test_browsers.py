# SPDX-License-Identifier: GPL-3.0-or-later
"""The everyday loop in Firefox and Chromium as native Wayland clients on headless sway
(e2e/wayland/session.sh), with the accessibility bus on: the only route to the selection here,
as sway lets no application send a copy keystroke. Each browser starts once and runs a small
table of fields and scripts from a page served on 127.0.0.1 (the page of e2e/realapps); each
case checks that the panel got exactly the selection, that the user's clipboard was left alone,
and that the result, left on the clipboard with the panel's sentence (sway lets nothing type
Ctrl+V), replaces the selection when the user pastes it.

    QUILLET_BUILD=build e2e/wayland/session.sh /usr/bin/python3 -m unittest discover \\
        -s e2e/wayland -t e2e/wayland -p test_browsers.py -v
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "realapps"))

from browsers import CHROMIUM, FIREFOX, FIREFOX_PREFERENCES, TEXTS, TITLE, CasePage  # noqa: E402
from harness import Quillet, eventually, run  # noqa: E402
from realapp import LOOP_CONFIG, MARKER, accessibility_env  # noqa: E402
from remote_keys import chord  # noqa: E402

HOTKEY = ("ctrl", "shift", "space")
WTYPE_KEYS = {"return": "Return", "escape": "Escape", "end": "End"}
USERS_CLIPBOARD = "the user's clipboard"
SETTLE = 0.3
# Every field and every script at least once; emoji, where the browsers' offsets go astray,
# in every field.
CASES = [
    ("input", "plain"),
    ("input", "emoji"),
    ("textarea", "cjk"),
    ("textarea", "emoji"),
    ("contenteditable", "rtl"),
    ("contenteditable", "emoji"),
]


def press(*names):
    """A chord through sway's virtual keyboard: modifiers held, the last key pressed."""
    *modifiers, key = names
    held = [arg for modifier in modifiers for arg in ("-M", modifier)]
    released = [arg for modifier in reversed(modifiers) for arg in ("-m", modifier)]
    run("wtype", *held, "-k", WTYPE_KEYS.get(key, key), *released)


def sway_windows():
    """The top-level windows sway manages: (name, pid, focused)."""
    found = []

    def visit(node):
        if node.get("type") in ("con", "floating_con") and node.get("pid"):
            found.append((node.get("name") or "", node["pid"], node.get("focused", False)))
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            visit(child)

    visit(json.loads(run("swaymsg", "-t", "get_tree")))
    return found


def page_window():
    return next((window for window in sway_windows() if window[0].startswith(TITLE)), None)


def focus_page_window():
    """The page's window with the keyboard, as after the user's click."""
    run("swaymsg", f'[title="^{TITLE}"] focus')
    eventually(lambda: page_window()[2], what="the browser to have the keyboard")


def users_clipboard():
    answer = subprocess.run(["wl-paste", "--no-newline"], capture_output=True, text=True, timeout=10)
    return answer.stdout if answer.returncode == 0 else None


class WaylandBrowser:
    """A browser started in its own process group."""

    def __init__(self, command, env):
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


def start_firefox(folder, url):
    profile = folder / "profile"
    profile.mkdir()
    (profile / "user.js").write_text(FIREFOX_PREFERENCES)
    env = dict(accessibility_env(True), MOZ_ENABLE_WAYLAND="1", MOZ_CRASHREPORTER_DISABLE="1")
    return WaylandBrowser([FIREFOX, "--no-remote", "--new-instance", "--profile", str(profile), url], env)


def start_chromium(folder, url):
    # Chromium builds the tree of its pages for assistive technologies only when asked to.
    return WaylandBrowser([CHROMIUM, "--ozone-platform=wayland", "--no-sandbox", "--no-first-run",
                           "--no-default-browser-check", "--disable-gpu", "--password-store=basic",
                           "--disable-features=Translate", f"--user-data-dir={folder}",
                           "--force-renderer-accessibility", f"--app={url}"], accessibility_env(True))


def active_application_pid():
    """The process of the application whose window is active, as it tells assistive
    technologies: where the compositor tells other clients nothing."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is None:
            continue
        for window_index in range(application.get_child_count()):
            window = application.get_child_at_index(window_index)
            if window is not None and window.get_state_set().contains(Atspi.StateType.ACTIVE):
                return application.get_process_id()
    return None


class WaylandBrowserCases:
    """Mixin for a test class that runs the table in one browser: set START. The keys, and
    how the browser is brought in front, are sway's unless a desktop's class says otherwise."""

    START = None
    # Whether Quillet may type here: it then pastes the result itself.
    TYPES_THE_PASTE = False
    # Whether the tests can set and read the clipboard from outside (a data-control protocol);
    # where not, the result is read from the panel and checked once pasted.
    READS_CLIPBOARD = True

    @classmethod
    def start_quillet(cls):
        return Quillet(LOOP_CONFIG)

    @classmethod
    def stop_quillet(cls):
        cls.quillet.stop()

    @classmethod
    def wait_for_desktop(cls):
        """Once the browser is started: its page's window in sway's tree."""
        eventually(page_window, timeout=120, step=0.2, what="the page's window")

    def chord(self, *names):
        press(*names)

    def focus_browser(self):
        focus_page_window()

    def wait_for_browser_keyboard(self):
        eventually(lambda: page_window()[2], what="the browser to have the keyboard")

    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="quillet-wayland-browser-"))
        cls.page = CasePage()
        cls.quillet = None
        cls.browser = None
        try:
            cls.quillet = cls.start_quillet()
            cls.browser = cls.START(cls.folder, cls.page.url + "/")
            cls.wait_for_desktop()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.browser:
            cls.browser.stop()
        if cls.quillet:
            cls.stop_quillet()
        cls.page.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.assertNotIn("DISPLAY", os.environ, "the session must offer no X11 display")

    def page_says(self, expression):
        return self.quillet.script(f"return {expression}")

    def set_users_clipboard(self):
        subprocess.run(["wl-copy", USERS_CLIPBOARD], check=True, timeout=10)

    def users_clipboard(self):
        return users_clipboard()

    def capture(self):
        """The hotkey over the browser's selection: what the panel got, and why."""
        self.set_users_clipboard()
        before = self.quillet.last_panel_gen()
        self.chord(*HOTKEY)
        gen = eventually(lambda: self.quillet.last_panel_gen() > before and self.quillet.last_panel_gen(),
                         what="the panel to open after the desktop shortcut")
        selection = self.quillet.event("quillet://selection-ready", gen)["selection"]
        diag = json.loads(self.quillet.invoke("last_capture_diag")[1])
        return selection, diag

    def round_trip(self, field, text):
        case_id = self.page.show(field, text)
        self.focus_browser()
        self.chord("ctrl", "a")
        # The hotkey comes a moment after the selection, as a user's does: Firefox tells
        # assistive technologies of a selection in a field it has just built a little later.
        time.sleep(SETTLE)
        selection, diag = self.capture()
        self.assertEqual(selection, text, diag)
        # Through accessibility; where a copy keystroke may follow, it may have taken over
        # from an answer too slow to wait for, never from one that was refused.
        self.assertIn(diag["axResult"], ("found", "timeout") if self.TYPES_THE_PASTE else ("found",), diag)
        if self.READS_CLIPBOARD:
            eventually(lambda: self.users_clipboard() == USERS_CLIPBOARD, what=f"the user's clipboard back after {diag}")
        else:
            # Nothing was typed, so nothing touched the clipboard.
            self.assertFalse(diag["fallbackAttempted"], diag)
        eventually(lambda: self.page_says("document.querySelector('textarea.input').value") == text,
                   what="the selection in the panel's input")
        eventually(lambda: self.page_says("document.hasFocus()"), what="the panel to have the keyboard")
        self.chord("return")
        if self.TYPES_THE_PASTE:
            result = eventually(lambda: (self.page.text(case_id) or "").startswith(MARKER) and self.page.text(case_id),
                                what=f"the result in place of the text ({self.page.text(case_id)!r})")
            eventually(lambda: not self.page_says("document.visibilityState === 'visible'"),
                       what="the panel to hide after pasting")
            if self.READS_CLIPBOARD:
                self.assertEqual(self.users_clipboard(), result)
            return
        # Quillet was never let type here, and a browser's text does not take an edit through
        # the accessibility interface as the user's input: the result waits on the clipboard.
        note = eventually(lambda: self.page_says("document.querySelector('[data-testid=paste-note]')?.textContent"),
                          what="the panel's sentence about pasting")
        self.assertIn("press Ctrl+V", note)
        result = (self.users_clipboard() if self.READS_CLIPBOARD
                  else self.page_says("document.querySelector('.result .text').textContent"))
        self.assertTrue(result.startswith(MARKER), result)
        # As the user does: Escape, and Ctrl+V over the selection still in the field.
        self.chord("escape")
        eventually(lambda: not self.page_says("document.visibilityState === 'visible'"), what="the panel to hide")
        self.wait_for_browser_keyboard()
        self.chord("ctrl", "v")
        eventually(lambda: self.page.text(case_id) == result,
                   what=f"the result in place of the text ({self.page.text(case_id)!r})")

    def browser_is_active(self):
        return active_application_pid() == self.browser.process.pid

    def test_every_case_captures_exactly_and_takes_the_result_back(self):
        for field, name in CASES:
            with self.subTest(field=field, text=name):
                try:
                    self.round_trip(field, TEXTS[name])
                finally:
                    # A case that failed with the panel open leaves the next one the keyboard.
                    if self.page_says("document.visibilityState === 'visible'"):
                        self.quillet.invoke("panel_hide")


@unittest.skipUnless(FIREFOX, "Firefox is not installed")
class RemoteKeyboardBrowserCases(WaylandBrowserCases):
    """On a desktop whose keys go through its remote keyboard (`keyboard`), with the browser the
    only window: the desktop gives it the keyboard back whenever the panel lets go of it."""
    keyboard = None

    def chord(self, *names):
        chord(self.keyboard, *names)

    def focus_browser(self):
        self.wait_for_browser_keyboard()

    def wait_for_browser_keyboard(self):
        eventually(self.browser_is_active, what="the browser to have the keyboard")


class FirefoxOnWaylandTest(WaylandBrowserCases, unittest.TestCase):
    START = staticmethod(start_firefox)


@unittest.skipUnless(CHROMIUM, "Chromium is not installed")
class ChromiumOnWaylandTest(WaylandBrowserCases, unittest.TestCase):
    START = staticmethod(start_chromium)


if __name__ == "__main__":
    unittest.main()
