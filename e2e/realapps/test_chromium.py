# SPDX-License-Identifier: GPL-3.0-or-later
"""The everyday loop in Chromium, with and without assistive technologies: a text area of a page
served on 127.0.0.1, its text selected; the page reports its text back to the server after
every change, which is how the test sees the result pasted in.

Runs inside a private desktop session (e2e/run does this); skipped where Chromium is not
installed:
    e2e/session.sh python3 -m unittest discover --start-directory e2e/realapps --pattern 'test_chromium.py'
"""

import shutil
import tempfile
import unittest
from pathlib import Path

from realapp import TEXT, Loop, RealApp, accessibility_env, eventually, installed
from local_http import LocalServer, QuietHandler  # noqa: E402  (on the path realapp sets)

CHROMIUM = installed("chromium", "chromium-browser")
PAGE = f"""<!doctype html><title>Chromium capture page</title>
<textarea id="field" autofocus>{TEXT}</textarea>
<script>
const field = document.getElementById('field');
field.select();
field.addEventListener('input', () => fetch('/text', {{
  method: 'POST', body: JSON.stringify({{text: field.value, at: performance.timeOrigin + performance.now()}}),
}}));
</script>"""


class PageServer(LocalServer):
    """Serves the page and keeps the texts the page reported, with the page's wall-clock time
    (milliseconds) of each change."""

    def __init__(self):
        self.changes = []
        server = self

        class Handler(QuietHandler):
            def do_GET(self):
                self.send_body(200, PAGE.encode(), "text/html; charset=utf-8")

            def do_POST(self):
                change = self.read_json()
                server.changes.append((change["text"], change["at"]))
                self.send_body(204, b"")

        super().__init__(Handler)

    def text(self):
        return self.changes[-1][0] if self.changes else None


def start_chromium(profile, url, accessible):
    return RealApp([CHROMIUM, "--no-sandbox", "--no-first-run", "--no-default-browser-check", "--disable-gpu",
                    "--password-store=basic", "--disable-features=Translate", f"--user-data-dir={profile}",
                    f"--app={url}"],
                   accessibility_env(accessible), ["--name", "^Chromium capture page"])


@unittest.skipUnless(CHROMIUM, "Chromium is not installed")
class ChromiumTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = PageServer()
        cls.loop = Loop()

    @classmethod
    def tearDownClass(cls):
        cls.loop.stop()
        cls.server.stop()

    def round_trip(self, accessible):
        profile = Path(tempfile.mkdtemp(prefix="quillet-chromium-"))
        self.server.changes.clear()
        browser = start_chromium(profile, self.server.url + "/", accessible)
        try:
            browser.activate()
            selection, diag = self.loop.capture(self)
            self.assertEqual(selection, TEXT, diag)
            output = self.loop.transform()
            eventually(lambda: self.server.text() == output,
                       what=f"the result in place of the text ({self.server.text()!r}, {diag})")
        finally:
            browser.stop()
            shutil.rmtree(profile, ignore_errors=True)

    def test_the_result_replaces_the_selection_and_the_users_clipboard_survives(self):
        for accessible in (False, True):
            with self.subTest(accessible=accessible):
                self.round_trip(accessible)


if __name__ == "__main__":
    unittest.main()
