"""Quillet as a native Wayland client on a headless sway session (e2e/wayland/session.sh):
no X11 at all. sway offers no global-shortcut portal, so the hotkey is a sway binding that
runs `quillet` again; the selection is read and replaced through the accessibility
interface; where the text cannot be edited, the result is left on the clipboard with a
sentence for the panel. In this headless session WebKitGTK paints nothing, so the panel's
layer surface never maps and never has the keyboard: Return is delivered inside the page instead,
and the compositor refuses the clipboard to a client that never had the keyboard, so what
paste-back puts on the clipboard is not checked here either.

Runs inside the session (e2e/run does this):
    QUILLET_SHORTCUT_COMMAND=build/bin/quillet-hooked e2e/wayland/session.sh \\
        python3 -m unittest discover --start-directory e2e/wayland --pattern 'test_*.py'
"""

import json
import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import BIN, Quillet, Target, eventually, run  # noqa: E402

MARKER = "\U0001F9EA"
HOTKEY = ("-M", "ctrl", "-M", "shift", "-k", "space", "-m", "shift", "-m", "ctrl")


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
        """Return in the panel's input, delivered inside the page (see above for why)."""
        self.page("(() => { const input = document.querySelector('textarea.input'); input.focus(); "
                  "input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})); "
                  "return true; })()")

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
        self.summon_over_the_whole_text()
        self.assertTrue(self.panel_shown())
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


if __name__ == "__main__":
    unittest.main()
