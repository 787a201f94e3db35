# SPDX-License-Identifier: GPL-3.0-or-later
"""The everyday loop in Chromium, with its accessibility tree forced on and without it: every
field of a page (`<input>`, `<textarea>`, contenteditable) with plain, emoji, right-to-left and
CJK text. Chromium's selection offsets drift after emoji; the capture must still give exactly
the selection.

Runs inside a private desktop session (e2e/run does this); skipped where Chromium is not
installed:
    e2e/session.sh python3 -m unittest discover --start-directory e2e/realapps --pattern 'test_chromium.py'
"""

import unittest

from browsers import CHROMIUM, BrowserCases


@unittest.skipUnless(CHROMIUM, "Chromium is not installed")
class ChromiumWithAccessibilityTest(BrowserCases, unittest.TestCase):
    BROWSER = "chromium"
    ACCESSIBLE = True


@unittest.skipUnless(CHROMIUM, "Chromium is not installed")
class ChromiumWithoutAccessibilityTest(BrowserCases, unittest.TestCase):
    BROWSER = "chromium"
    ACCESSIBLE = False


if __name__ == "__main__":
    unittest.main()
