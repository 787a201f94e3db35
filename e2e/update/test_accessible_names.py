# SPDX-License-Identifier: GPL-3.0-or-later
"""The update window as a screen reader meets it: every control named, with a release offered and
after a failed check; and as a keyboard meets it: Tab goes round its controls in the order they
are laid out.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/update --pattern 'test_accessible_names.py'
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from accessible import FOCUS_ON_SHOW, Window, from_stop  # noqa: E402
from harness import eventually  # noqa: E402
import test_update_window as update  # noqa: E402


class UpdateAccessibleNamesTest(unittest.TestCase):
    setUpClass = classmethod(update.UpdateWindowTest.setUpClass.__func__)
    tearDownClass = classmethod(update.UpdateWindowTest.tearDownClass.__func__)
    setUp, tearDown = update.UpdateWindowTest.setUp, update.UpdateWindowTest.tearDown
    page, settled_state = update.UpdateWindowTest.page, update.UpdateWindowTest.settled_state

    def open_window(self, manifest_url, state):
        self.quillet = update.start(manifest_url, {"autoCheckUpdates": False})
        update.open_update_window(self.quillet)
        self.assertEqual(eventually(self.settled_state, what="the window's own check"), state)
        return Window(self.quillet.process.pid, update.UPDATE_TITLE)

    def test_every_control_is_named_with_a_release_offered_and_after_a_failed_check(self):
        for manifest, state, control in ((self.manifest_url, "ready", "Update & Relaunch"),
                                         (update.UNREACHABLE, "error", "Close")):
            with self.subTest(state=state):
                window = self.open_window(manifest, state)
                window.find("push button", control)
                self.assertEqual(window.unnamed_controls(), [])
                self.quillet.stop()
                self.quillet = None

    def test_tab_goes_from_the_install_button_to_later_and_round(self):
        window = self.open_window(self.manifest_url, "ready")
        stops = window.tab_cycle("Tab", lambda: self.quillet.script(FOCUS_ON_SHOW, window=update.UPDATE_TITLE))
        self.assertEqual({"order": from_stop(stops, ("push button", "Update & Relaunch")),
                          "hidden": [stop for stop in stops if stop[2]],
                          "unreached": window.unreached_controls(stops)},
                         {"order": [("push button", "Update & Relaunch"), ("push button", "Later")],
                          "hidden": [], "unreached": []})

if __name__ == "__main__":
    unittest.main()
