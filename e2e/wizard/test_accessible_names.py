# SPDX-License-Identifier: GPL-3.0-or-later
"""The first-run wizard as a screen reader meets it: every control of every step has a name.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/wizard --pattern 'test_accessible_names.py'
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from accessible import Window  # noqa: E402
from harness import Quillet, eventually  # noqa: E402
from test_wizard import WIZARD_TITLE  # noqa: E402

STEPS = ["Welcome to Quillet", "Connect a model", "Pick a default template", "Selection and paste-back", "Try it now"]


class WizardAccessibleNamesTest(unittest.TestCase):
    def setUp(self):
        self.quillet = Quillet(stored="fresh")

    def tearDown(self):
        self.quillet.stop()

    def test_every_control_of_every_step_is_named(self):
        wizard = Window(self.quillet.process.pid, WIZARD_TITLE)
        unnamed, names = {}, {}
        for index, heading in enumerate(STEPS):
            if index:
                wizard.press("push button", "Continue")
            wizard.find("heading", heading)
            controls = eventually(wizard.controls, what=f"the controls of {heading}")
            unnamed[heading] = [f"{role} in {path}" for role, name, path in controls if not name]
            names[heading] = {(role, name) for role, name, _ in controls}
        self.maxDiff = None
        self.assertEqual(unnamed, {heading: [] for heading in STEPS})
        # The walk reached into each step: its own controls are in it.
        self.assertIn(("push button", "Step 1: Welcome"), names[STEPS[0]])
        self.assertIn(("push button", "Skip"), names[STEPS[1]])
        self.assertIn(("push button", "Finish"), names[STEPS[4]])


if __name__ == "__main__":
    unittest.main()
