# SPDX-License-Identifier: GPL-3.0-or-later
"""Quillet as a native Wayland client on a headless sway session (e2e/wayland/session.sh):
no X11 at all. sway offers no global-shortcut portal, so the hotkey is a sway binding that
runs `quillet` again; the selection is read and replaced through the accessibility
interface; where the text cannot be edited, the result is left on the clipboard with a
sentence for the panel. The panel is checked on screen through the compositor's screen copy, and
Return is typed into it through the virtual keyboard. What paste-back leaves on the clipboard is
not checked here.

Runs inside the session (e2e/run does this):
    QUILLET_SHORTCUT_COMMAND=build/bin/quillet-hooked e2e/wayland/session.sh \\
        python3 -m unittest discover --start-directory e2e/wayland --pattern 'test_*.py'
"""

import json
import os
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import BIN, Quillet, Target, eventually, run  # noqa: E402

MARKER = "\U0001F9EA"
HOTKEY = ("-M", "ctrl", "-M", "shift", "-k", "space", "-m", "shift", "-m", "ctrl")


def screen_pixels():
    """The whole output as RGB bytes, through the compositor's screen copy."""
    picture = subprocess.run(["grim", "-t", "ppm", "-"], capture_output=True, check=True).stdout
    # Binary PPM: "P6", width, height, maximum value, each followed by one white-space byte.
    fields = picture.split(maxsplit=4)
    return fields[4]


def changed_pixels(before, after):
    return sum(1 for i in range(0, min(len(before), len(after)), 3) if before[i:i + 3] != after[i:i + 3])


def press(*keys):
    """Types through the compositor's virtual keyboard, as a user would."""
    run("wtype", *keys)


class WaylandTarget(Target):
    def __init__(self, text, *args):
        super().__init__(text, args=("--wayland", *args))
        # The only window: sway gives it the keyboard once it maps.
        eventually(lambda: '"focused": true' in run("swaymsg", "-t", "get_tree") and self.has_focus(),
                   what="the target to have the keyboard")

    def has_focus(self):
        tree = json.loads(run("swaymsg", "-t", "get_tree"))
        def find(node):
            if node.get("pid") == self.pid:
                return node.get("focused")
            return any(find(child) for child in node.get("nodes", []) + node.get("floating_nodes", []))
        return find(tree)


class WaylandLoop(unittest.TestCase):
    def setUp(self):
        self.assertNotIn("DISPLAY", os.environ, "the session must offer no X11 display")
        self.target = None
        self.quillet = None

    def tearDown(self):
        if self.quillet:
            self.quillet.stop()
        if self.target:
            self.target.quit()

    def page(self, expression):
        return self.quillet.script(f"return {expression}")

    def panel_shown(self):
        return self.page("document.visibilityState") == "visible"

    def summon_over_the_whole_text(self):
        """Selects the target's whole text and presses the sway binding that runs `quillet`."""
        text = self.target.text()
        self.target.select(0, len(text))
        before = self.quillet.last_panel_gen()
        press(*HOTKEY)
        gen = eventually(lambda: self.quillet.last_panel_gen() > before and self.quillet.last_panel_gen(),
                         what="panel-open after the desktop shortcut")
        self.assertEqual(self.quillet.event("quillet://selection-ready", gen)["selection"], text)
        eventually(lambda: self.page("document.querySelector('textarea.input').value") == text,
                   what="the selection in the panel's input")
        return gen

    def enter_in_the_panel(self):
        """Return in the panel, typed through the compositor once the panel has the keyboard."""
        eventually(lambda: self.page("document.hasFocus()"), what="the panel to have the keyboard")
        press("-k", "Return")

    def test_start_up_names_what_the_session_offers(self):
        self.quillet = Quillet()
        self.assertEqual(self.quillet.invoke("session_paths"),
                         ("ok", {"display": "wayland", "hotkey": "desktopShortcut", "readsSelection": True,
                                 "sendsKeys": False, "replacesText": True}))
        stderr = self.quillet.stderr_text()
        self.assertIn("quillet: Wayland session \u2014 hotkey: none offered to applications", stderr)
        self.assertIn("capture: accessibility only (no copy keystroke", stderr)
        self.assertNotIn("XWayland", stderr)
        self.assertNotIn("no global hotkey registered", stderr)
        self.assertNotIn("layer shell", stderr)  # sway offers it: the panel is an overlay
        status, message = self.quillet.invoke("set_hotkey", {"accel": "Alt+KeyQ"})
        self.assertEqual(status, "err")
        self.assertIn("runs \u201cquillet\u201d", message)

    def test_desktop_shortcut_captures_and_paste_back_replaces_the_selection(self):
        self.target = WaylandTarget("hello brave new world")
        self.quillet = Quillet()
        before = screen_pixels()
        self.summon_over_the_whole_text()
        self.assertTrue(self.panel_shown())
        # On screen, not only shown to the page: the overlay covers at least its input row.
        eventually(lambda: changed_pixels(before, screen_pixels()) > 400 * 50, what="the panel on screen")
        diagnosis = json.loads(self.quillet.invoke("last_capture_diag")[1])
        self.assertEqual((diagnosis["axResult"], diagnosis["fallbackResult"]), ("found", "notNeeded"))

        # Multi-byte text: the accessibility insert must land whole.
        result = MARKER + " h\u00e9llo w\u00f6rld"
        self.assertEqual(self.quillet.invoke("paste_back", {"text": result}), ("ok", None))
        self.assertEqual(self.target.text(), result)
        eventually(lambda: not self.panel_shown(), what="the panel to hide after pasting")

    def test_return_runs_emojicrypt_into_the_selection_and_back(self):
        self.target = WaylandTarget("hello brave new world")
        self.quillet = Quillet({"defaultTemplateId": "emojicrypt", "autoPasteBack": True})
        original = self.target.text()
        self.summon_over_the_whole_text()
        self.enter_in_the_panel()
        payload = eventually(lambda: self.target.text() if self.target.text().startswith(MARKER) else None,
                             what="the encoded text in place of the selection")
        self.assertNotIn("hello", payload)
        eventually(lambda: not self.panel_shown(), what="the panel to hide after pasting")
        self.summon_over_the_whole_text()
        self.enter_in_the_panel()
        eventually(lambda: self.target.text() == original, what="the decoded text in place of the selection")

    def test_read_only_text_leaves_the_panel_open_with_the_sentence(self):
        self.target = WaylandTarget("read only words", "--read-only")
        self.quillet = Quillet({"defaultTemplateId": "emojicrypt", "autoPasteBack": True})
        self.summon_over_the_whole_text()
        self.enter_in_the_panel()
        note = eventually(lambda: self.page("document.querySelector('[data-testid=paste-note]')?.textContent"),
                          what="the panel's sentence about pasting")
        self.assertIn("press Ctrl+V", note)
        self.assertEqual(self.target.text(), "read only words")
        self.assertTrue(self.panel_shown())

    def test_text_that_cannot_be_edited_gets_the_result_on_the_clipboard_and_a_sentence(self):
        self.target = WaylandTarget("read only words", "--read-only")
        self.quillet = Quillet()
        self.summon_over_the_whole_text()
        status, note = self.quillet.invoke("paste_back", {"text": "the result"})
        self.assertEqual(status, "ok")
        self.assertIn("press Ctrl+V", note)
        self.assertEqual(self.target.text(), "read only words")
        self.assertTrue(self.panel_shown())

    def test_settings_say_how_to_set_the_hotkey_instead_of_recording_one(self):
        self.quillet = Quillet()
        subprocess.run([str(BIN / "quillet-hooked"), "--settings"], check=True, timeout=30)
        def hint():
            try:
                return self.quillet.script(
                    "return document.querySelector('[data-testid=hotkey-desktop-shortcut]')?.textContent ?? null",
                    window="Quillet Settings")
            except AssertionError:
                return None
        text = eventually(hint, what="the settings' hotkey hint")
        self.assertIn("runs the command quillet", text)

    def test_the_wizards_first_try_names_the_desktop_shortcut_not_a_hotkey(self):
        self.quillet = Quillet({"wizardCompleted": False, "primary": {"provider": "ollama", "model": "llama3.2"}})

        def wizard(body):
            try:
                return self.quillet.script(body, window="Welcome to Quillet")
            except AssertionError:
                return None

        heading = "return document.querySelector('.step h1')?.textContent.trim() ?? null"
        onward = ("const b = [...document.querySelectorAll('button')].find((b) => "
                  "['Continue', 'Skip'].includes(b.textContent.trim())); b?.click(); return !!b")
        for _ in range(6):
            if eventually(lambda: wizard(heading), what="a wizard step") == "Try it now":
                break
            wizard(onward)
            time.sleep(0.5)
        status = eventually(lambda: wizard("const s = document.querySelector('[data-testid=try-status]')?.textContent;"
                                           "return s && s.includes('keyboard settings') ? s : null"),
                            what="the try-it line naming the desktop shortcut")
        self.assertIn("quillet", status)
        self.assertNotIn("Ctrl+Shift+Space", status)


if __name__ == "__main__":
    unittest.main()
