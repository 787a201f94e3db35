"""The everyday loop in Chromium, with and without assistive technologies: a text area of a page
served on 127.0.0.1, its text selected; the page reports its text back to the server after
every change, which is how the test sees the result pasted in.

Runs inside a private desktop session (e2e/run does this); skipped where Chromium is not
installed:
    e2e/session.sh python3 -m unittest discover --start-directory e2e/realapps --pattern 'test_chromium.py'
"""

import json
import shutil
import tempfile
import threading
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

from realapp import TEXT, Loop, RealApp, accessibility_env, eventually, installed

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


class PageServer:
    """Serves the page and keeps the texts the page reported, with the page's wall-clock time
    (milliseconds) of each change."""

    def __init__(self):
        self.changes = []
        server = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                body = PAGE.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                change = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                server.changes.append((change["text"], change["at"]))
                self.send_response(204)
                self.end_headers()

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def text(self):
        return self.changes[-1][0] if self.changes else None

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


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
        browser = start_chromium(profile, self.server.url, accessible)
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
