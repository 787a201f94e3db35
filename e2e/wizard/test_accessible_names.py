# SPDX-License-Identifier: GPL-3.0-or-later
"""The first-run wizard as a screen reader meets it: every control of every step has a name; and
as a keyboard meets it: Tab goes round each step's controls in the order they are laid out.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/wizard --pattern 'test_accessible_names.py'
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from accessible import FOCUS_ON_SHOW, Window, from_stop  # noqa: E402
from harness import Quillet, eventually  # noqa: E402
from test_wizard import WIZARD_TITLE  # noqa: E402

STEPS = ["Welcome to Quillet", "Connect a model", "Pick a default template", "Selection and paste-back", "Try it now"]

DOTS = [("push button", f"Step {number}: {name}")
        for number, name in enumerate(["Welcome", "Model", "Template", "Permissions", "Try it"], start=1)]
NAVIGATION = [("push button", "Back"), ("push button", "Skip"), ("push button", "Continue")]
FIX_EXAMPLE = "Fix “i has went their yesterday” → “I went there yesterday.”"

# Each step's Tab stops: the dots of the steps reached so far at the top, the step's own controls
# (a choice of one is a single stop), the buttons at the bottom.
TAB_ORDER = {
    "Welcome to Quillet": DOTS[:1] + [("push button", "Global hotkey Control+Shift+Space, activate to change"),
                                      ("push button", "Skip"), ("push button", "Continue")],
    "Connect a model": DOTS[:2] + [("toggle button", name) for name in (
        "Free with Google Gemini's free tier. No card required.",
        "Bring your own key OpenAI, Anthropic, DeepSeek, and more.",
        "Run it on this computer Ollama or LM Studio. Fully private.")] + NAVIGATION,
    "Pick a default template": DOTS[:3] + [("radio button", FIX_EXAMPLE)] + NAVIGATION,
    "Selection and paste-back": DOTS[:4] + [("toggle button", "Launch at login")] + NAVIGATION,
    "Try it now": DOTS + [("toggle button", "Paste result back automatically"), ("push button", "Back"),
                          ("push button", "Finish")],
}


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

    def test_tab_goes_round_each_step_in_the_order_it_is_laid_out(self):
        wizard = Window(self.quillet.process.pid, WIZARD_TITLE)
        seen = {}
        for index, heading in enumerate(STEPS):
            if index:
                wizard.press("push button", "Continue")
            wizard.find("heading", heading)
            stops = wizard.tab_cycle("Tab", lambda: self.quillet.script(FOCUS_ON_SHOW, window=WIZARD_TITLE))
            seen[heading] = {"order": from_stop(stops, DOTS[0]),
                             "hidden": [stop for stop in stops if stop[2]],
                             "unreached": wizard.unreached_controls(stops)}
        self.maxDiff = None
        self.assertEqual(seen, {heading: {"order": order, "hidden": [], "unreached": []}
                                for heading, order in TAB_ORDER.items()})


if __name__ == "__main__":
    unittest.main()
