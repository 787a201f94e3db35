# SPDX-License-Identifier: GPL-3.0-or-later
"""The everyday loop in a browser, case by case: one browser per mode (with or without
assistive technologies) holds a page served on 127.0.0.1 that builds the field of each case
(`<input>`, `<textarea>`, contenteditable) with its text, and reports the field's text back
after every change, which is how the tests see the result pasted in.
"""

import json
import shutil
import tempfile
import threading
from pathlib import Path

from realapp import Loop, RealApp, accessibility_env, eventually, installed, press
from local_http import LocalServer, QuietHandler  # noqa: E402  (on the path realapp sets)

FIREFOX = installed("firefox-esr", "firefox")
CHROMIUM = installed("chromium", "chromium-browser")
TITLE = "Browser capture page"
FIELDS = ("input", "textarea", "contenteditable")
TEXTS = {
    "plain": "hello brave new world",
    # Characters beyond the basic plane, a skin-tone modifier among them.
    "emoji": "a\U0001F600b\U0001F389c \U0001F44D\U0001F3FD done",
    "rtl": "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
    "cjk": "\u4f60\u597d\uff0c\u4e16\u754c \u65e5\u672c\u8a9e",
}
# Every field with every text.
CASES = [(field, name) for field in FIELDS for name in TEXTS]
PAGE = f"""<!doctype html><meta charset="utf-8"><title>{TITLE}</title>
<body><div id="slot"></div>
<script>
let shown = 0;
function report(field, id) {{
  const text = field.isContentEditable ? field.textContent : field.value;
  const at = performance.timeOrigin + performance.now();
  fetch('/state', {{method: 'POST', body: JSON.stringify({{id, text, at}})}});
}}
function build(next) {{
  const field = document.createElement(next.field === 'contenteditable' ? 'div' : next.field);
  if (next.field === 'contenteditable') {{
    field.contentEditable = 'true';
    field.textContent = next.text;
  }} else {{
    field.value = next.text;
  }}
  field.id = 'field';
  field.style.width = '40em';
  field.addEventListener('input', () => report(field, next.id));
  document.getElementById('slot').replaceChildren(field);
  field.focus();
  shown = next.id;
  report(field, next.id);
}}
async function poll() {{
  try {{
    const next = await (await fetch('/case')).json();
    if (next.id !== shown) build(next);
  }} catch (error) {{}}
  setTimeout(poll, 100);
}}
poll();
</script>"""
FIREFOX_PREFERENCES = """
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.auto", false);
user_pref("browser.sessionstore.resume_from_crash", false);
"""


class CasePage(LocalServer):
    """Serves the page, the case it is to show, and keeps the field's text as the page last
    reported it for each case, and every change with the page's wall-clock time (ms)."""

    def __init__(self):
        self.lock = threading.Lock()
        self.case = {"id": 0}
        self.texts = {}
        self.changes = []
        server = self

        class Handler(QuietHandler):
            def do_GET(self):
                if self.path == "/case":
                    with server.lock:
                        return self.send_json(200, server.case)
                self.send_body(200, PAGE.encode(), "text/html; charset=utf-8")

            def do_POST(self):
                state = self.read_json()
                with server.lock:
                    server.texts[state["id"]] = state["text"]
                    server.changes.append((state["text"], state["at"]))
                self.send_body(204, b"")

        super().__init__(Handler)
        # A browser that is closed mid-request is no fault of the page.
        self.httpd.handle_error = lambda request, address: None

    def show(self, field, text):
        """Has the page show a new field holding `text`; returns once it does."""
        with self.lock:
            case_id = self.case["id"] + 1
            self.case = {"id": case_id, "field": field, "text": text}
        eventually(lambda: self.text(case_id) == text, timeout=30, what=f"the page to show the {field}")
        return case_id

    def text(self, case_id):
        with self.lock:
            return self.texts.get(case_id)


def start_firefox(folder, url, accessible):
    profile = folder / "profile"
    profile.mkdir()
    (profile / "user.js").write_text(FIREFOX_PREFERENCES)
    env = dict(accessibility_env(accessible), MOZ_CRASHREPORTER_DISABLE="1")
    return RealApp([FIREFOX, "--no-remote", "--new-instance", "--profile", str(profile), url], env,
                   ["--name", "^" + TITLE], startup=120.0)


def start_chromium(folder, url, accessible):
    # Chromium builds the tree of its pages for assistive technologies only when asked to.
    forced = ["--force-renderer-accessibility"] if accessible else []
    return RealApp([CHROMIUM, "--no-sandbox", "--no-first-run", "--no-default-browser-check", "--disable-gpu",
                    "--password-store=basic", "--disable-features=Translate", f"--user-data-dir={folder}",
                    *forced, f"--app={url}"],
                   accessibility_env(accessible), ["--name", "^" + TITLE], startup=120.0)


STARTERS = {"firefox": start_firefox, "chromium": start_chromium}


class BrowserCases:
    """Mixin for a test class that runs every case in one browser: set BROWSER ("firefox" or
    "chromium") and ACCESSIBLE."""

    BROWSER = None
    ACCESSIBLE = False

    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix=f"quillet-{cls.BROWSER}-"))
        cls.page = CasePage()
        cls.loop = Loop()
        try:
            cls.browser = STARTERS[cls.BROWSER](cls.folder, cls.page.url + "/", cls.ACCESSIBLE)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "browser", None):
            cls.browser.stop()
        cls.loop.stop()
        cls.page.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def round_trip(self, field, text):
        case_id = self.page.show(field, text)
        self.browser.activate()
        # As the user selects: the field has the focus, Ctrl+A selects all of its text.
        press("ctrl+a")
        selection, diag = self.loop.capture(self)
        self.assertEqual(selection, text, diag)
        output = self.loop.transform()
        eventually(lambda: self.page.text(case_id) == output,
                   what=f"the result in place of the text ({self.page.text(case_id)!r}, {json.dumps(diag)})")

    def test_every_field_and_script_round_trips_exactly(self):
        for field, name in CASES:
            with self.subTest(field=field, text=name):
                self.round_trip(field, TEXTS[name])
