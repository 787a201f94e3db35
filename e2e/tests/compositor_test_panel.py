"""The panel on a desktop with a compositing manager (run in a session with QUILLET_COMPOSITOR=1)."""

import unittest

from harness import Quillet, Target, eventually, geometry


class TranslucentPanelTest(unittest.TestCase):
    def test_with_a_compositor_the_panel_is_translucent(self):
        quillet = Quillet({"prefillFrom": "off"})
        target = Target()
        try:
            # The compositor may come up after Quillet; the panel follows it at its next show.
            eventually(lambda: target.command("composited")["composited"], what="the compositing manager")
            gen = quillet.summon()
            self.assertEqual(quillet.event("quillet://panel-open", gen)["capturePending"], False)
            self.assertEqual(geometry(quillet.panel_window())[4], 32, "a visual with an alpha channel")
        finally:
            quillet.stop()
            target.quit()


if __name__ == "__main__":
    unittest.main()
