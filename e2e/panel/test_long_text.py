# SPDX-License-Identifier: GPL-3.0-or-later
"""Long and right-to-left answers in the real panel page: the result view follows the stream to
its end, and text is laid out in its own direction.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/panel --pattern 'test_long*.py'
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import Quillet, Target, active_window, eventually, press  # noqa: E402
from test_panel_loop import FakeModelServer  # noqa: E402

HEBREW_LINE = "שורה ארוכה של טקסט בעברית שמסתיימת בנקודה."
SCROLL = "(() => { const box = document.querySelector('.result'); return box && [box.scrollTop, box.scrollHeight - box.clientHeight]; })()"


class LongTextTest(unittest.TestCase):
    def test_a_long_right_to_left_answer_is_followed_to_its_end_in_its_own_direction(self):
        pieces = [f"{index}. {HEBREW_LINE}\n" for index in range(1, 41)]
        server = FakeModelServer(pieces)
        target = Target("תקן את הטקסט הזה.")
        quillet = Quillet({
            "primary": {"provider": "openai-compat", "model": "fake-model"},
            "providerConfigs": {"openai-compat": {"baseUrl": server.url}},
        })
        page = lambda expression: quillet.script(f"return {expression}")  # noqa: E731
        try:
            text = target.text()
            target.select(0, len(text))
            target.focus()
            quillet.summon()
            eventually(lambda: page("document.querySelector('textarea.input').value") == text, what="the selection")
            eventually(lambda: active_window() == quillet.panel_window(), what="the panel to have the keyboard")
            self.assertEqual(page("getComputedStyle(document.querySelector('textarea.input')).direction"), "rtl")

            press("Return")
            eventually(lambda: page("document.querySelector('.result .text')?.textContent"), what="the first piece")
            server.release()
            eventually(lambda: page("document.querySelector('.footer .copied') !== null"), what="the whole answer")
            top, end = page(SCROLL)
            self.assertGreater(end, 100)
            self.assertAlmostEqual(top, end, delta=2)
            self.assertEqual(page("getComputedStyle(document.querySelector('.result .text')).direction"), "rtl")
        finally:
            quillet.stop()
            server.stop()
            target.quit()


if __name__ == "__main__":
    unittest.main()
