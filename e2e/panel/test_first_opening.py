"""The first opening after start: the page goes once through an opening while the panel is
still hidden, so that the user's first one is as quick as the later ones. Nothing of that
rehearsal may show or be stored, and it must not take another application's selection (GTK
text fields drop theirs when another client takes the primary selection).

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/panel --pattern 'test_first_opening.py'
"""

import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import APP_ID, Quillet, Target, eventually, viewable  # noqa: E402


def stored_files():
    folder = Path(os.environ["XDG_CONFIG_HOME"]) / APP_ID
    return {path.name: path.read_bytes() for path in folder.iterdir() if path.is_file()}


class FirstOpeningTest(unittest.TestCase):
    def test_the_hidden_rehearsal_leaves_no_trace(self):
        target = Target("selected before the start")
        target.select(0, 8)
        target.focus()
        quillet = Quillet({"prefillFrom": "off"})
        try:
            before = stored_files()
            # The panel window is made and hidden again once its page has drawn.
            eventually(lambda: quillet.panel_window() is not None and not viewable(quillet.panel_window()),
                       what="the start's hidden panel")
            self.assertEqual(target.command("selection"), {"start": 0, "end": 8})
            gen = quillet.summon()
            eventually(lambda: quillet.script("return document.querySelector('main.sheet').dataset.generation")
                       == str(gen), what="the opening to apply")
            field = quillet.script("const input = document.querySelector('textarea.input');"
                                   "return [input.value, input.placeholder]")
            self.assertEqual(field, ["", "Type, or select text anywhere and press the hotkey…"])
            self.assertEqual(stored_files(), before, "no history entry, no configuration write")
        finally:
            quillet.stop()
            target.quit()


if __name__ == "__main__":
    unittest.main()
