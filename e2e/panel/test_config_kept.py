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
            target.select(0, 5)
            target.focus()
            quillet.summon()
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


if __name__ == "__main__":
    unittest.main()
