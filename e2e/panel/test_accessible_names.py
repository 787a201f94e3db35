# SPDX-License-Identifier: GPL-3.0-or-later
"""The panel as a screen reader meets it: every control is named when it opens, in the template
picker and with a finished result, and the input is named for what it holds; and as a keyboard
meets it: Tab and Shift+Tab go round the controls on show in the order they are laid out.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/panel --pattern 'test_accessible_names.py'
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from accessible import FOCUS_ON_SHOW, Window, from_stop  # noqa: E402
from harness import Quillet, eventually, press, run  # noqa: E402
from test_panel_loop import FakeModelServer  # noqa: E402

PANEL_TITLE = "Quillet"

# Each view's Tab stops from the left of the header to the right, then down.
HEADER = [("combo box", "Fix"), ("entry", "Text to transform"), ("push button", "Transform history")]
TAB_ORDER = {
    "idle": HEADER,
    "done": HEADER + [("push button", "Ctrl+R Retry"), ("push button", "Ctrl+T Template"),
                      ("push button", "Ctrl+Plus Longer"), ("push button", "Ctrl+Minus Shorter"),
                      ("push button", "Ctrl+Enter Paste")],
    "history": HEADER + [("list item", "just now The numbers are good.")],
}


class PanelAccessibleNamesTest(unittest.TestCase):
    def setUp(self):
        self.server = FakeModelServer(["The numbers are good."])
        self.quillet = Quillet({"prefillFrom": "off", "primary": {"provider": "openai-compat", "model": "fake-model"},
                                "providerConfigs": {"openai-compat": {"baseUrl": self.server.url}}})

    def tearDown(self):
        self.quillet.stop()
        self.server.stop()

    def page(self, expression):
        return self.quillet.script(f"return {expression}")

    def test_every_control_is_named_in_each_view(self):
        self.quillet.summon()
        panel = Window(self.quillet.process.pid, PANEL_TITLE)
        views = {}

        def look(view):
            controls = eventually(panel.controls, what=f"the controls of the {view} view")
            views[view] = controls

        panel.find("entry", "Text to transform")
        look("idle")
        press("ctrl+t")
        eventually(lambda: self.page("document.querySelector('.picker') !== null"), what="the picker")
        panel.find("list box", "Templates")
        look("picker")
        press("Escape")
        run("xdotool", "type", "--delay", "20", "teh numbers is good")
        press("Return")
        self.server.release()
        eventually(lambda: self.page("document.querySelector('.footer .copied') !== null"), what="the result")
        panel.find("push button", "Ctrl+Enter Paste")
        look("done")

        self.maxDiff = None
        unnamed = {view: [f"{role} in {path}" for role, name, path in controls if not name]
                   for view, controls in views.items()}
        self.assertEqual(unnamed, {view: [] for view in views})
        picker = {name for role, name, _ in views["picker"] if role == "list item"}
        self.assertTrue({"Fix Ctrl+1", "Formal Ctrl+2", "SHOUT"} <= picker, picker)

    def test_tab_goes_round_each_view_in_the_order_it_is_laid_out(self):
        self.quillet.summon()
        panel = Window(self.quillet.process.pid, PANEL_TITLE)
        panel.find("entry", "Text to transform")
        cycles = {}

        def go_round(view):
            check = lambda: self.quillet.script(FOCUS_ON_SHOW)  # noqa: E731
            forward = panel.tab_cycle("Tab", check)
            backward = panel.tab_cycle("shift+Tab", check)
            cycles[view] = {
                "order": from_stop(forward, TAB_ORDER[view][0]),
                "backward": list(reversed(from_stop(backward, TAB_ORDER[view][-1]))),
                "hidden": [stop for stop in forward + backward if stop[2]],
                "unreached": panel.unreached_controls(forward),
            }

        go_round("idle")
        run("xdotool", "type", "--delay", "20", "teh numbers is good")
        press("Return")
        self.server.release()
        eventually(lambda: self.page("document.querySelector('.footer .copied') !== null"), what="the result")
        panel.find("push button", "Ctrl+Enter Paste")
        go_round("done")
        press("ctrl+h")
        eventually(lambda: self.page("document.querySelectorAll('.history [role=option]').length > 0"),
                   what="the history list")
        go_round("history")

        self.maxDiff = None
        self.assertEqual(cycles, {view: {"order": order, "backward": order, "hidden": [], "unreached": []}
                                  for view, order in TAB_ORDER.items()})


if __name__ == "__main__":
    unittest.main()
