# SPDX-License-Identifier: GPL-3.0-or-later
"""The everyday loop in real text editors: a GTK 3 one (Mousepad) and a Qt 5 one (FeatherPad),
each with and without assistive technologies. Without them the capture copies with Ctrl+C and
the paste has nothing but the application's own selection to replace: a GTK text view drops
it when another program takes the primary selection.

Runs inside a private desktop session (e2e/run does this); an editor that is not installed is
skipped:
    e2e/session.sh python3 -m unittest discover --start-directory e2e/realapps --pattern 'test_editors.py'
"""

import shutil
import tempfile
import time
import unittest
from pathlib import Path

from realapp import TEXT, Loop, RealApp, accessibility_env, eventually, installed, press

MOUSEPAD = installed("mousepad")
FEATHERPAD = installed("featherpad")


class EditorLoop:
    """The round trip in an editor holding a file: select all, hotkey, Return, then save to
    read what the editor holds."""

    command = None
    window_class = None

    @classmethod
    def setUpClass(cls):
        cls.loop = Loop()

    @classmethod
    def tearDownClass(cls):
        cls.loop.stop()

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="quillet-editor-"))
        self.file = self.folder / "note.txt"

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def round_trip(self, accessible):
        self.file.write_text(TEXT)
        env = accessibility_env(accessible)
        editor = RealApp([*self.command, str(self.file)], env, ["--class", self.window_class], cwd=self.folder)
        try:
            editor.activate()
            press("ctrl+a")
            selection, diag = self.loop.capture(self)
            self.assertEqual(selection, TEXT, diag)
            output = self.loop.transform()
            editor.activate()
            press("ctrl+s")
            # The result replaces the selection: nothing of the old text is left beside it.
            eventually(lambda: self.file.read_text().rstrip("\n") == output,
                       what=f"the result saved in place of the text ({self.file.read_text()!r}, {diag})")
        finally:
            editor.stop()

    def test_a_copy_the_user_makes_right_after_a_capture_stays(self):
        # Without assistive technologies the capture copies with Ctrl+C and then guards the
        # user's clipboard a while against a late answer: the user's own copy is none.
        self.file.write_text(TEXT)
        editor = RealApp([*self.command, str(self.file)], accessibility_env(False), ["--class", self.window_class],
                         cwd=self.folder)
        try:
            editor.activate()
            press("ctrl+a")
            self.loop.capture(self)
            self.loop.quillet.hide_panel()
            editor.activate()
            press("ctrl+a")
            press("ctrl+c")
            eventually(lambda: self.loop.users_clipboard() == TEXT, what="the user's copy")
            time.sleep(1)  # a restore would follow the copy within milliseconds
            self.assertEqual(self.loop.users_clipboard(), TEXT)
        finally:
            editor.stop()

    def test_the_result_replaces_the_selection_and_the_users_clipboard_survives(self):
        for accessible in (False, True):
            with self.subTest(accessible=accessible):
                self.round_trip(accessible)


@unittest.skipUnless(MOUSEPAD, "Mousepad is not installed")
class GtkEditorTest(EditorLoop, unittest.TestCase):
    command = [MOUSEPAD, "--disable-server"]
    window_class = "^Mousepad$"


@unittest.skipUnless(FEATHERPAD, "FeatherPad is not installed")
class QtEditorTest(EditorLoop, unittest.TestCase):
    command = [FEATHERPAD, "--standalone"]
    window_class = "^FeatherPad$"


if __name__ == "__main__":
    unittest.main()
