# SPDX-License-Identifier: GPL-3.0-or-later
"""Selection capture from Firefox, a real application whose accessibility tree is built
lazily and whose copy keystroke can answer late.

Runs inside a private desktop session (e2e/run does this); skipped where Firefox is not
installed:
    e2e/session.sh python3 -m unittest discover --start-directory e2e/realapps --pattern 'test_*.py'
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import Quillet, Target, active_window, eventually, run  # noqa: E402

FIREFOX = shutil.which("firefox-esr") or shutil.which("firefox")
TEXT = "hello brave new world"
PAGE = f"""<!doctype html><title>Capture page</title>
<textarea id="field" autofocus>{TEXT}</textarea>
<script>document.getElementById('field').select()</script>"""
PREFERENCES = """
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.auto", false);
user_pref("browser.sessionstore.resume_from_crash", false);
"""
# Firefox's first start on a busy machine takes a while.
STARTUP = 90.0


def enable_accessibility():
    """Switches the session's assistive technologies on, as a screen reader would."""
    run("gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
        "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>")


@unittest.skipUnless(FIREFOX, "Firefox is not installed")
class FirefoxCaptureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        enable_accessibility()
        cls.folder = Path(tempfile.mkdtemp(prefix="quillet-firefox-"))
        (cls.folder / "profile").mkdir()
        (cls.folder / "profile" / "user.js").write_text(PREFERENCES)
        page = cls.folder / "page.html"
        page.write_text(PAGE)
        cls.clipboard_owner = Target("the user's clipboard", title="Clipboard Owner")
        cls.clipboard_owner.command("own-clipboard the user's clipboard")
        cls.quillet = Quillet()
        cls.firefox = subprocess.Popen(
            [FIREFOX, "--no-remote", "--new-instance", "--profile", str(cls.folder / "profile"), page.as_uri()],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=dict(os.environ, MOZ_CRASHREPORTER_DISABLE="1"))
        cls.window = eventually(cls.capture_page_window, timeout=STARTUP, step=0.5, what="Firefox's window")

    @classmethod
    def capture_page_window(cls):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Capture page"],
                               capture_output=True, text=True).stdout.split()
        return int(found[0]) if found else None

    @classmethod
    def tearDownClass(cls):
        cls.quillet.stop()
        cls.firefox.terminate()
        try:
            cls.firefox.wait(timeout=15)
        except subprocess.TimeoutExpired:
            cls.firefox.kill()
            cls.firefox.wait()
        cls.clipboard_owner.quit()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_the_selection_arrives_and_the_users_clipboard_survives(self):
        # Twice: the first capture meets the tree Firefox has not built yet.
        for _ in range(2):
            run("xdotool", "windowactivate", "--sync", str(self.window))
            eventually(lambda: active_window() == self.window, what="Firefox to be active")
            gen = self.quillet.summon()
            selection = self.quillet.event("quillet://selection-ready", gen)["selection"]
            diag = self.quillet.invoke("last_capture_diag")[1]
            self.assertEqual(selection, TEXT, diag)
            eventually(lambda: self.clipboard_owner.read_clipboard()["text"] == "the user's clipboard",
                       what=f"the user's clipboard back after {diag}")
            self.quillet.hide_panel()


if __name__ == "__main__":
    unittest.main()
