# SPDX-License-Identifier: GPL-3.0-or-later
"""The everyday loop on a real desktop's own compositor (e2e/kde, e2e/gnome): the user's key
press opens the panel with the selection and the keyboard, Return runs the default template
(Emojicrypt) and puts the result in place of the selection, and the keyboard goes back to the
application. Keys are pressed through the compositor's remote-desktop input, which it treats
as the user's keyboard."""

import json
import os
import subprocess
import sys
import time
from pathlib import Path

from harness import Quillet, Target, eventually
from remote_keys import chord

MARKER = "\U0001F9EA"
HERE = Path(__file__).resolve().parent
SHOTS = Path(os.environ.get("QUILLET_SCREENSHOTS", "/tmp/quillet-screenshots"))


class DesktopTarget(Target):
    """The target application as a native Wayland client, with the keyboard once it maps."""

    def __init__(self, text, *args, accessible=True):
        super().__init__(text, args=("--wayland", *args), accessible=accessible)
        eventually(self.active, what="the target to have the keyboard")

    def active(self):
        return self.command("active")["active"]


class DesktopLoop:
    """Mixed into a unittest.TestCase with `keyboard` (a remote_keys keyboard, made once per
    class), `desktop` ("kde" or "gnome") and `hotkey` (key names for remote_keys.chord)."""

    hotkey = ("ctrl", "shift", "space")

    def setUp(self):
        self.assertNotIn("DISPLAY", os.environ, "the session must offer no X11 display")
        self.target = None
        self.quillet = None

    def tearDown(self):
        if self.quillet:
            self.quillet.stop()
        if self.target:
            self.target.quit()

    def start(self, config=None):
        """Starts Quillet and waits until its hotkey works."""
        self.quillet = Quillet(config)
        self.wait_for_hotkey()
        return self.quillet

    def wait_for_hotkey(self):
        pass

    def press(self, *keys):
        chord(self.keyboard, *keys)

    def page(self, expression):
        return self.quillet.script(f"return {expression}")

    def panel_shown(self):
        return self.page("document.visibilityState") == "visible"

    def panel_has_keyboard(self):
        return self.page("document.hasFocus()")

    def summon(self, expected):
        """Selects the target's whole text and presses the hotkey as the user does."""
        text = self.target.text()
        self.target.select(0, len(text))
        before = self.quillet.last_panel_gen()
        self.press(*self.hotkey)
        gen = eventually(lambda: self.quillet.last_panel_gen() > before and self.quillet.last_panel_gen(),
                         what="the panel to open on the key press")
        self.assertEqual(self.quillet.event("quillet://selection-ready", gen)["selection"], expected)
        eventually(lambda: self.page("document.querySelector('textarea.input').value") == expected,
                   what="the selection in the panel's input")
        eventually(self.panel_has_keyboard, what="the panel to have the keyboard")
        return gen

    def diagnosis(self):
        return json.loads(self.quillet.invoke("last_capture_diag")[1])

    def screenshot(self, name):
        SHOTS.mkdir(parents=True, exist_ok=True)
        path = SHOTS / f"{self.desktop}-{name}.png"
        interpreter = os.environ.get("QUILLET_SCREENSHOT_PYTHON", sys.executable)
        subprocess.run([interpreter, str(HERE / "desktop_screenshot.py"), self.desktop, str(path)], check=True,
                       timeout=60)
        return path

    def run_the_loop(self, original):
        """Return encodes the selection in place; the next summon over it decodes it again."""
        self.summon(original)
        self.press("return")
        encoded = eventually(lambda: self.target.text() if self.target.text().startswith(MARKER) else None,
                             what="the encoded text in place of the selection")
        self.assertNotIn(original.split()[0], encoded)
        eventually(lambda: not self.panel_shown(), what="the panel to hide after pasting")
        eventually(self.target.active, what="the keyboard back in the target")
        self.summon(encoded)
        self.press("return")
        eventually(lambda: self.target.text() == original, what="the decoded text in place of the selection")
        eventually(self.target.active, what="the keyboard back in the target")

    def test_key_press_panel_with_the_selection_return_puts_emojicrypt_back(self):
        self.target = DesktopTarget("hello brave new world")
        self.start({"defaultTemplateId": "emojicrypt", "autoPasteBack": True})
        self.run_the_loop("hello brave new world")
        self.assertEqual(self.diagnosis()["axResult"], "found")

    def test_panel_screenshots_light_and_dark(self):
        self.target = DesktopTarget("The quick brown fox jumps over the lazy dog")
        for theme in ("light", "dark"):
            # The accent whose selection fill is hardest to read on; the selection is on show.
            self.start({"defaultTemplateId": "emojicrypt", "theme": theme, "accent": "verdigris"})
            self.summon("The quick brown fox jumps over the lazy dog")
            self.assertEqual(self.page("[document.activeElement.selectionStart, document.activeElement.selectionEnd]"),
                             [0, len("The quick brown fox jumps over the lazy dog")])
            # The input shows the selection once painted; one more frame for the compositor.
            time.sleep(0.5)
            path = self.screenshot(f"panel-{theme}")
            self.assertGreater(path.stat().st_size, 10_000)
            self.quillet.stop()
            self.quillet = None
