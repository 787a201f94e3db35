# SPDX-License-Identifier: GPL-3.0-or-later
"""The panel page warms up while the program starts, unseen: it lays its result view out once,
so that the first result does not pay for the fonts' first look-ups, and goes once through an
opening with a selection, so that the first opening is as quick as the later ones. The warm-up
must leave nothing behind: no history entry, no clipboard change, no configuration write,
nothing in the panel, and no other application's selection taken (GTK text fields drop theirs
when another client takes the primary selection). The web engine keeps nothing on disk either.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/panel --pattern 'test_warm_up.py'
"""

import json
import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import APP_ID, Quillet, Target, eventually, viewable  # noqa: E402

WARMED = "return performance.getEntriesByName('quillet:result-view-warmed').length > 0"
USERS_CLIPBOARD = "the user's clipboard"
LEFTOVERS = "return document.querySelectorAll('.result, .thinking, .footer, [aria-hidden=true][inert]').length"


def files_under(*variables):
    return {path for variable in variables for path in Path(os.environ[variable]).rglob("*") if path.is_file()}


class WarmUpTest(unittest.TestCase):
    def setUp(self):
        self.target = Target("hello brave new world")
        self.quillet = None

    def tearDown(self):
        if self.quillet:
            self.quillet.stop()
        self.target.quit()

    def test_the_warm_up_leaves_no_trace(self):
        self.target.command("own-clipboard " + USERS_CLIPBOARD)
        folder = Path(os.environ["XDG_CONFIG_HOME"]) / APP_ID
        (folder / "history.json").unlink(missing_ok=True)
        self.quillet = Quillet({"defaultTemplateId": "emojicrypt", "autoPasteBack": True})
        config = folder / "config.json"
        stored = (config.read_bytes(), config.stat().st_mtime_ns)

        eventually(lambda: self.quillet.script(WARMED), what="the page's warm-up")

        self.assertEqual(self.quillet.script(LEFTOVERS), 0)
        self.assertEqual(json.loads(self.quillet.invoke("history_read")[1]), [])
        self.assertFalse((folder / "history.json").exists())
        clipboard = self.target.read_clipboard()
        self.assertEqual((clipboard["text"], clipboard["marker"]), (USERS_CLIPBOARD, "marker:" + USERS_CLIPBOARD))
        self.assertEqual((config.read_bytes(), config.stat().st_mtime_ns), stored)
        self.assertNotIn("quillet://transform-done", [name for name, _ in self.quillet.events()])

        # The first opening shows the selection over an empty body, as every opening does.
        text = self.target.text()
        self.target.select(0, len(text))
        self.target.focus()
        gen = self.quillet.summon()
        self.assertEqual(self.quillet.event("quillet://selection-ready", gen)["selection"], text)
        eventually(lambda: self.quillet.script("return document.querySelector('textarea.input').value") == text,
                   what="the selection in the panel's input")
        self.assertEqual(self.quillet.script(LEFTOVERS), 0)
        # No HSTS database, HTTP cache or web storage (each store starts with a "salt" file).
        web_engine_files = {path for path in files_under("XDG_DATA_HOME", "XDG_CACHE_HOME")
                            if path.name in ("hsts-storage.sqlite", "salt")}
        self.assertEqual(web_engine_files, set())

    def test_the_rehearsed_opening_leaves_the_selection_and_the_first_opening_clean(self):
        folder = Path(os.environ["XDG_CONFIG_HOME"]) / APP_ID
        self.target.set_text("selected before the start")
        self.target.select(0, 8)
        self.target.focus()
        self.quillet = Quillet({"prefillFrom": "off"})
        before = {path.name: path.read_bytes() for path in folder.iterdir() if path.is_file()}
        # The panel window is made and hidden again once its page has drawn.
        eventually(lambda: self.quillet.panel_window() is not None and not viewable(self.quillet.panel_window()),
                   what="the start's hidden panel")
        self.assertEqual(self.target.command("selection"), {"start": 0, "end": 8})
        gen = self.quillet.summon()
        eventually(lambda: self.quillet.script("return document.querySelector('main.sheet').dataset.generation")
                   == str(gen), what="the opening to apply")
        field = self.quillet.script("const input = document.querySelector('textarea.input');"
                                    "return [input.value, input.placeholder]")
        self.assertEqual(field, ["", "Type, or select text anywhere and press the hotkey…"])
        after = {path.name: path.read_bytes() for path in folder.iterdir() if path.is_file()}
        self.assertEqual(after, before, "no history entry, no configuration write")


if __name__ == "__main__":
    unittest.main()
