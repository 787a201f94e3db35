# SPDX-License-Identifier: GPL-3.0-or-later
"""The everyday loop in a real VTE terminal (Sakura), with and without assistive technologies.
A terminal copies and pastes with Ctrl+Shift+C and Ctrl+Shift+V; plain Ctrl+C would interrupt
the program running in it. The result goes in at the cursor.

Runs inside a private desktop session (e2e/run does this); skipped where Sakura is not
installed:
    e2e/session.sh python3 -m unittest discover --start-directory e2e/realapps --pattern 'test_terminal.py'
"""

import shlex
import shutil
import tempfile
import unittest
from pathlib import Path

from realapp import TEXT, Loop, RealApp, accessibility_env, eventually, installed, run

SAKURA = installed("sakura")


@unittest.skipUnless(SAKURA, "Sakura is not installed")
class TerminalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.loop = Loop()

    @classmethod
    def tearDownClass(cls):
        cls.loop.stop()

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="quillet-terminal-"))
        self.answer = self.folder / "answer.txt"

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def round_trip(self, accessible):
        # The first line shows the text; then every byte typed or pasted goes straight to a file.
        script = f"printf '%s\\n' {shlex.quote(TEXT)}; stty -icanon -echo min 1; exec cat > {shlex.quote(str(self.answer))}"
        terminal = RealApp([SAKURA, "-x", shlex.join(["sh", "-c", script])],
                           accessibility_env(accessible), ["--class", "^sakura$"])
        try:
            terminal.activate()
            # A triple click selects the first line, as a user would.
            run("xdotool", "mousemove", "--window", str(terminal.window), "40", "8", "click", "--repeat", "3",
                "--delay", "60", "1")
            selection, diag = self.loop.capture(self)
            self.assertEqual(selection.rstrip("\n"), TEXT, diag)
            output = self.loop.transform()
            eventually(lambda: self.answer.exists() and self.answer.read_text() == output,
                       what=f"the result pasted at the prompt ({diag})")
        finally:
            terminal.stop()

    def test_the_selection_is_copied_and_the_result_pasted_at_the_prompt(self):
        for accessible in (False, True):
            with self.subTest(accessible=accessible):
                self.round_trip(accessible)


if __name__ == "__main__":
    unittest.main()
