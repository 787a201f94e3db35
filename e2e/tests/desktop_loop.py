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
    class), `desktop` ("kde" or "gnome") and `hotkey` (key names for remote_keys.chord, "+"
    between chords pressed one after the other)."""

    hotkey = ("ctrl", "shift", "space")
    # Whether the desktop lets Quillet see the clipboard without the keyboard (data control),
    # and so put the user's clipboard back after a copy.
    clipboard_restored = True

    def setUp(self):
        self.assertNotIn("DISPLAY", os.environ, "the session must offer no X11 display")
        self.target = None
        self.quillet = None

    def tearDown(self):
        stderr = ""
        if self.quillet:
            stderr = self.quillet.stderr_text()
            self.quillet.stop()
        if self.target:
            self.target.quit()
        # GTK's and GLib's criticals are programming errors, whichever desktop shows them.
        self.assertNotIn("-CRITICAL **", stderr)

    def start(self, config=None):
        """Starts Quillet and waits until its hotkey works."""
        self.quillet = Quillet(config)
        self.wait_for_hotkey()
        return self.quillet

    def wait_for_hotkey(self):
        pass

    def settings_page(self, expression):
        """A check for `eventually`: `expression`'s value in the settings window's page, or None
        while the window is not there."""
        def answer():
            try:
                return self.quillet.script(f"return {expression}", window="Quillet Settings")
            except AssertionError:
                return None
        return answer

    def settings_show_hotkey(self, accelerator, *, stored=False):
        """Waits for the settings window's recorder to show `accelerator` and, with `stored`,
        for config.json to hold it."""
        eventually(self.settings_page("document.querySelector('button.hotkey')?.getAttribute('aria-label') === "
                                      f"'Global hotkey {accelerator}, activate to change'"),
                   what=f"the settings window to show {accelerator}")
        if stored:
            config = Path(os.environ["XDG_CONFIG_HOME"]) / "dev.quillet.Quillet" / "config.json"
            eventually(lambda: json.loads(config.read_text()).get("hotkey") == accelerator,
                       what=f"{accelerator} stored")

    def press(self, *keys):
        """Presses a chord; "+" between chords presses them one after the other."""
        chords = [[]]
        for key in keys:
            if key == "+":
                chords.append([])
            else:
                chords[-1].append(key)
        for names in chords:
            chord(self.keyboard, *names)

    def page(self, expression):
        return self.quillet.script(f"return {expression}")

    def panel_shown(self):
        return self.page("document.visibilityState") == "visible"

    def panel_has_keyboard(self):
        return self.page("document.hasFocus()")

    def open_panel(self):
        """Presses the hotkey as the user does; the panel's opening."""
        before = self.quillet.last_panel_gen()
        self.press(*self.hotkey)
        return eventually(lambda: self.quillet.last_panel_gen() > before and self.quillet.last_panel_gen(),
                          what="the panel to open on the key press")

    def summon(self, expected):
        """Selects the target's whole text and presses the hotkey as the user does."""
        text = self.target.text()
        self.target.select(0, len(text))
        gen = self.open_panel()
        self.assertEqual(self.quillet.event("quillet://selection-ready", gen)["selection"], expected,
                         self.quillet.invoke("last_capture_diag")[1])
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

    def forget_keystroke_consent(self):
        """Later starts would ask the desktop at once otherwise, and GNOME's dialog would take
        the keyboard in the next test."""
        state = Path(os.environ["XDG_STATE_HOME"]) / "dev.quillet.Quillet"
        for name in ("remote-desktop-allowed", "remote-desktop-token"):
            (state / name).unlink(missing_ok=True)

    def allow_keystrokes(self):
        """What the user does in the set-up: lets Quillet type through the remote desktop."""
        self.addCleanup(self.forget_keystroke_consent)
        self.quillet.invoke("ax_trusted", {"prompt": True})
        eventually(lambda: "copy and paste keystrokes through" in self.quillet.stderr_text(),
                   what="the remote-desktop keyboard to start")

    def start_with_keystrokes(self, config=None):
        self.start({"defaultTemplateId": "emojicrypt", **(config or {})})
        self.allow_keystrokes()

    def clipboard_of_target(self):
        """The clipboard as the target reads it, once the keyboard is back in the target."""
        eventually(lambda: not self.panel_shown(), what="the panel to hide")
        eventually(self.target.active, what="the keyboard back in the target")
        return self.target.command("read-clipboard")

    def test_application_without_accessibility_gives_its_selection_through_the_copy_keystroke(self):
        self.target = DesktopTarget("copied without accessibility", accessible=False)
        self.target.command("own-clipboard the user's own copy")
        self.start_with_keystrokes()
        self.summon("copied without accessibility")
        time.sleep(0.5)  # one more frame for the compositor
        self.screenshot("panel-copied-without-accessibility")
        diagnosis = self.diagnosis()
        self.assertEqual((diagnosis["fallbackAttempted"], diagnosis["fallbackResult"]), (True, "success"), diagnosis)
        if self.clipboard_restored:
            self.press("escape")
            clipboard = self.clipboard_of_target()
            self.assertEqual(clipboard["text"], "the user's own copy")
            # Every format is back. (Once the target highlights text, its own toolkit answers its
            # private format with nothing, so its content cannot be compared here.)
            self.assertIn("application/x-quillet-test-marker", clipboard["targets"])

    def test_application_without_accessibility_that_copies_nothing_shows_no_older_clipboard(self):
        self.target = DesktopTarget("nothing is selected here", accessible=False)
        self.target.command("own-clipboard an older copy")
        # The panel's own clipboard prefill (the default "selection-then-clipboard") would show
        # the older copy with its "from clipboard" tag; here only the capture may fill it.
        self.start_with_keystrokes({"prefillFrom": "selection"})
        self.target.select(0, 0)
        gen = self.open_panel()
        self.assertIsNone(self.quillet.event("quillet://selection-ready", gen)["selection"])
        eventually(self.panel_has_keyboard, what="the panel to have the keyboard")
        self.assertEqual(self.page("document.querySelector('textarea.input').value"), "")
        diagnosis = self.diagnosis()
        # Where the copy is read once the panel has the keyboard (GNOME), nothing highlighted
        # means nothing to tell a fresh copy by: "unconfirmed", and nothing is shown either.
        self.assertTrue(diagnosis["fallbackAttempted"], diagnosis)
        self.assertIn(diagnosis["fallbackResult"], ("noChange", "unconfirmed"))
        self.press("escape")
        self.assertEqual(self.clipboard_of_target()["text"], "an older copy")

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
