# SPDX-License-Identifier: GPL-3.0-or-later
"""The panel on a desktop whose compositing manager starts and stops while Quillet runs."""

import subprocess
import unittest

from harness import Quillet, Target, eventually, geometry

NO_VIBRANCY = "quillet: native panel vibrancy unavailable, keeping the CSS-only appearance: "


class CompositorTest(unittest.TestCase):
    def setUp(self):
        self.target = Target()
        self.quillet = Quillet({"prefillFrom": "off"})
        self.compositor = None

    def tearDown(self):
        if self.compositor:
            self.compositor.kill()
            self.compositor.wait()
        self.quillet.stop()
        self.target.quit()

    def composited(self):
        return self.target.command("composited")["composited"]

    def panel_depth(self):
        self.target.focus()
        gen = self.quillet.summon()
        self.assertFalse(self.quillet.event("quillet://panel-open", gen)["capturePending"])
        depth = geometry(self.quillet.panel_window())[4]
        self.quillet.hide_panel()
        return depth

    def test_each_opening_is_translucent_exactly_while_a_compositor_runs(self):
        self.assertFalse(self.composited())
        self.assertEqual(self.panel_depth(), 24, "opaque without a compositor")

        self.compositor = subprocess.Popen(["xcompmgr"], stderr=subprocess.DEVNULL)
        eventually(self.composited, what="the compositing manager")
        self.assertEqual(self.panel_depth(), 32, "a visual with an alpha channel")

        self.compositor.terminate()
        self.compositor.wait()
        self.compositor = None
        eventually(lambda: not self.composited(), what="the compositing manager to stop")
        self.assertEqual(self.panel_depth(), 24)
        self.assertEqual(self.quillet.stderr_text().count(NO_VIBRANCY), 1, "the line is written once")


if __name__ == "__main__":
    unittest.main()
