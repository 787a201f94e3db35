# SPDX-License-Identifier: GPL-3.0-or-later
"""A hand-edited config.json with a typo is kept, not overwritten, when the panel or the
settings window saves a setting, and the user is told where it went.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/panel --pattern 'test_config*.py'
"""

import json
import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import APP_ID, SETTINGS_TITLE, Quillet, Target, active_window, eventually, press  # noqa: E402

# A trailing comma, as a hand edit leaves it.
BROKEN = '{\n  "wizardCompleted": true,\n  "hotkey": "Control+Shift+Space",\n  "primary": {"provider": "ollama", "model": "llama3"},\n}\n'

# Settings a user has built up, read by the open windows before a hand edit breaks the file.
SETTINGS = {
    "wizardCompleted": True,
    "hotkey": "Control+Alt+KeyQ",
    "primary": {"provider": "ollama", "model": "llama3"},
    "fallback": {"provider": "lmstudio", "model": "qwen"},
    "providerConfigs": {"ollama": {"baseUrl": "http://127.0.0.1:11999"}},
    "customTemplates": [{"id": "mine", "version": 1, "name": "Mine", "icon": "\u2728", "category": "custom", "kind": "llm",
                         "system": "Be brief.", "user": "{{input}}", "author": "you"}],
    "accent": "verdigris",
}


def broken_by_hand(settings):
    """The settings as written, then given a trailing comma."""
    text = json.dumps(settings, indent=2)
    return text[:-2] + ",\n}\n"


def always_allow_the_shout_template(quillet, target, *hotkey):
    """Over the target's "hello": the panel's pipeline that shouts it, run with "Always allow"."""
    page = lambda expression: quillet.script(f"return {expression}")  # noqa: E731
    target.select(0, 5)
    target.focus()
    quillet.summon(*hotkey)
    eventually(lambda: page("document.querySelector('textarea.input').value") == "hello", what="the selection")
    eventually(lambda: active_window() == quillet.panel_window(), what="the panel to have the keyboard")
    press("ctrl+t")
    for key in ["s", "h", "o", "Return", "Return"]:
        press(key)
    eventually(lambda: page("document.activeElement?.textContent?.trim()") == "Run once", what="the consent sheet")
    press("Tab")
    eventually(lambda: page("document.activeElement.textContent.trim()") == "Always allow this template",
               what="Tab to reach the second choice")
    press("Return")
    eventually(lambda: page("document.querySelector('.result .text')?.textContent") == "HELLO", what="the result")


class KeptConfigTest(unittest.TestCase):
    def setUp(self):
        # Files kept by an earlier test of this session.
        for path in (Path(os.environ["XDG_CONFIG_HOME"]) / APP_ID).glob("config.json.unreadable-*"):
            path.unlink()

    def test_always_allow_over_a_config_with_a_typo_keeps_the_file_and_says_where(self):
        folder = Path(os.environ["XDG_CONFIG_HOME"]) / APP_ID
        target = Target("hello")
        quillet = Quillet()
        page = lambda expression: quillet.script(f"return {expression}")  # noqa: E731
        try:
            (folder / "config.json").write_text(BROKEN)
            always_allow_the_shout_template(quillet, target)

            notice = eventually(lambda: page("document.querySelector('.notice')?.textContent"), what="the notice")
            kept = [path for path in folder.iterdir() if path.name.startswith("config.json.unreadable-")]
            self.assertEqual(len(kept), 1)
            self.assertEqual(kept[0].read_text(), BROKEN)
            self.assertIn(str(kept[0]), notice)
            self.assertIn("line 5, column 1", notice)
            self.assertEqual(json.loads((folder / "config.json").read_text())["approvedPipelines"], ["shout@1"])
            lines = [line for line in quillet.stderr_text().splitlines() if "config.json could not be read" in line]
            self.assertEqual(len(lines), 1)
            self.assertIn(str(kept[0]), lines[0])
        finally:
            quillet.stop()
            target.quit()

    def test_a_setting_saved_over_a_config_with_a_typo_is_told_in_the_settings_window(self):
        folder = Path(os.environ["XDG_CONFIG_HOME"]) / APP_ID
        quillet = Quillet()
        page = lambda body: quillet.script(body, window=SETTINGS_TITLE)  # noqa: E731
        try:
            (folder / "config.json").write_text(BROKEN)
            quillet.open_settings()
            page("""document.querySelectorAll('nav button')[3].click();
                    await new Promise((r) => setTimeout(r, 50));
                    document.querySelector('[role=radiogroup][aria-label=Theme] [role=radio]:nth-child(3)').click();
                    return true""")
            notice = eventually(lambda: page("return document.querySelector('.notice')?.textContent"), what="the notice")
            kept = [path for path in folder.iterdir() if path.name.startswith("config.json.unreadable-")]
            self.assertEqual(len(kept), 1)
            self.assertEqual(kept[0].read_text(), BROKEN)
            self.assertIn(str(kept[0]), notice)
            self.assertEqual(json.loads((folder / "config.json").read_text())["theme"], "dark")
            page("document.querySelector('.notice button').click(); return true")
            eventually(lambda: page("return document.querySelector('.notice') === null"), what="the notice to go")
        finally:
            quillet.stop()


class KeptSettingsTest(unittest.TestCase):
    """A file broken while the windows are open: what they show is what gets saved."""

    def setUp(self):
        self.folder = Path(os.environ["XDG_CONFIG_HOME"]) / APP_ID
        for path in self.folder.glob("config.json.unreadable-*"):
            path.unlink()

    def assert_settings_kept(self, saved, **changed):
        for key, value in {**SETTINGS, **changed}.items():
            self.assertEqual(saved[key], value, key)

    def test_a_change_in_settings_saves_what_the_window_shows(self):
        quillet = Quillet(config=SETTINGS)
        page = lambda body: quillet.script(body, window=SETTINGS_TITLE)  # noqa: E731
        try:
            quillet.open_settings()
            eventually(lambda: page("return document.querySelectorAll('nav button').length > 3"), what="the sections")
            broken = broken_by_hand(SETTINGS)
            (self.folder / "config.json").write_text(broken)
            page("""document.querySelectorAll('nav button')[3].click();
                    await new Promise((r) => setTimeout(r, 50));
                    document.querySelector('[role=radiogroup][aria-label=Theme] [role=radio]:nth-child(3)').click();
                    return true""")
            notice = eventually(lambda: page("return document.querySelector('.notice')?.textContent"), what="the notice")
            kept = list(self.folder.glob("config.json.unreadable-*"))
            self.assertEqual(len(kept), 1)
            self.assertEqual(kept[0].read_text(), broken)
            self.assertIn(str(kept[0]), notice)
            self.assertIn("saved the settings its windows show", notice)
            self.assert_settings_kept(json.loads((self.folder / "config.json").read_text()), theme="dark")
            self.assertEqual(oct((self.folder / "config.json").stat().st_mode & 0o777), oct(0o600))
            self.assertEqual(oct(kept[0].stat().st_mode & 0o777), oct(0o600))

            # A later change lands on the same settings, not on defaults.
            page("""document.querySelector('[role=radiogroup][aria-label=Theme] [role=radio]:nth-child(2)').click();
                    return true""")
            eventually(lambda: json.loads((self.folder / "config.json").read_text())["theme"] == "light",
                       what="the second change")
            self.assert_settings_kept(json.loads((self.folder / "config.json").read_text()), theme="light")
        finally:
            quillet.stop()

    def test_the_panel_saves_the_settings_it_read_before_the_file_broke(self):
        target = Target("hello")
        quillet = Quillet(config=SETTINGS)
        page = lambda expression: quillet.script(f"return {expression}")  # noqa: E731
        try:
            # An opening while the file is sound: the panel reads the settings.
            target.focus()
            quillet.summon("ctrl+alt+q")
            press("Escape")
            eventually(lambda: not quillet.panel_visible(), what="the panel to hide")
            broken = broken_by_hand(SETTINGS)
            (self.folder / "config.json").write_text(broken)
            always_allow_the_shout_template(quillet, target, "ctrl+alt+q")
            notice = eventually(lambda: page("document.querySelector('.notice')?.textContent"), what="the notice")
            self.assertIn("saved the settings its windows show", notice)
            kept = list(self.folder.glob("config.json.unreadable-*"))
            self.assertEqual(len(kept), 1)
            self.assertEqual(kept[0].read_text(), broken)
            self.assert_settings_kept(json.loads((self.folder / "config.json").read_text()),
                                      approvedPipelines=["shout@1"])
        finally:
            quillet.stop()
            target.quit()


if __name__ == "__main__":
    unittest.main()
