# SPDX-License-Identifier: GPL-3.0-or-later
"""The everyday loop in Firefox, with and without assistive technologies: every field of a page
(`<input>`, `<textarea>`, contenteditable) with plain, emoji, right-to-left and CJK text. With
them, Firefox builds its tree lazily, counts in UTF-16 units and pads every emoji for the
accessibility bus; the capture must still give exactly the selection.

Runs inside a private desktop session (e2e/run does this); skipped where Firefox is not
installed:
    e2e/session.sh python3 -m unittest discover --start-directory e2e/realapps --pattern 'test_firefox.py'
"""

import unittest

from browsers import FIREFOX, BrowserCases


@unittest.skipUnless(FIREFOX, "Firefox is not installed")
class FirefoxWithAccessibilityTest(BrowserCases, unittest.TestCase):
    BROWSER = "firefox"
    ACCESSIBLE = True


@unittest.skipUnless(FIREFOX, "Firefox is not installed")
class FirefoxWithoutAccessibilityTest(BrowserCases, unittest.TestCase):
    BROWSER = "firefox"
    ACCESSIBLE = False


if __name__ == "__main__":
    unittest.main()
