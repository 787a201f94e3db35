# SPDX-License-Identifier: GPL-3.0-or-later
"""Self-update in the real app: a per-user install of quillet-hooked (version V) finds a release
of quillet-hooked-next (V with the next patch number), signed by scripts/make-release with a test
key and served on 127.0.0.1. The background check opens the update window, "Update & Relaunch"
shows the download's progress, and the relaunched program is the new version; a tampered
archive is refused in the window while the old version keeps running.

Both programs take the test's manifest address and key from QUILLET_TEST_UPDATE_URLS and
QUILLET_TEST_UPDATE_KEY, which only the hooked test builds read.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/update --pattern 'test_*.py'
"""

import functools
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import BIN, BUILD, Quillet, eventually, run  # noqa: E402
from local_http import LocalServer, QuietFileHandler  # noqa: E402
from test_update_window import UPDATE_TITLE, open_update_window, visible_text, windows  # noqa: E402

SOURCE = Path(__file__).resolve().parents[2]
ARCH = platform.machine()


def program_version(program):
    return run(str(program), "--version").split()[-1]


def make_archive(folder, program, version):
    """A per-user archive as scripts/make-packages makes it, holding `program` as bin/quillet."""
    name = f"quillet-{version}-linux-{ARCH}"
    stage = folder / f"stage-{version}"
    run("cmake", "--install", str(BUILD), "--prefix", str(stage / name))
    shutil.copy(program, stage / name / "bin/quillet")
    run("strip", str(stage / name / "bin/quillet"))
    for script in ("install.sh", "uninstall.sh"):
        shutil.copy(SOURCE / "packaging/user" / script, stage / name / script)
    archive = folder / f"{name}.tar.gz"
    run("tar", "-C", str(stage), "-czf", str(archive), name)
    shutil.rmtree(stage)
    return archive


class Releases(LocalServer):
    """A folder served on 127.0.0.1 holding the signed release and its manifest."""

    def __init__(self, folder):
        super().__init__(functools.partial(SlowArchiveHandler, directory=str(folder)))


class SlowArchiveHandler(QuietFileHandler):
    """Serves archives in pieces over a few seconds, so the window's progress can be seen."""

    def do_GET(self):
        if self.path.endswith("/trickle.tar.gz"):
            return self.trickle()
        if not self.path.endswith(".tar.gz"):
            return super().do_GET()
        path = Path(self.translate_path(self.path))
        if not path.is_file():
            return self.send_error(404)
        data = path.read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", "application/gzip")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        pieces = 20
        for i in range(pieces):
            self.wfile.write(data[i * len(data) // pieces:(i + 1) * len(data) // pieces])
            self.wfile.flush()
            time.sleep(0.15)


    def trickle(self):
        """Two bytes a second of a large archive, for as long as the client stays."""
        self.send_response(200)
        self.send_header("Content-Type", "application/gzip")
        self.send_header("Content-Length", str(50 * 1024 * 1024))
        self.end_headers()
        try:
            while True:
                self.wfile.write(b"ab")
                self.wfile.flush()
                time.sleep(1)
        except (BrokenPipeError, ConnectionResetError):
            pass


CALL_SERVICE = """
const post = (name, args) => window.webkit.messageHandlers.quillet.postMessage(
    JSON.stringify({kind: 'service', name, args})).then((text) => JSON.parse(text));
"""

class UpdateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="quillet-e2e-update."))
        keys = cls.folder / "keys"
        keys.mkdir()
        run("minisign", "-G", "-W", "-p", str(keys / "test.pub"), "-s", str(keys / "test.key"))
        cls.key = (keys / "test.pub").read_text().splitlines()[1]
        cls.old_version = program_version(BIN / "quillet-hooked")
        cls.new_version = program_version(BIN / "quillet-hooked-next")
        cls.old_archive = make_archive(cls.folder, BIN / "quillet-hooked", cls.old_version)
        cls.served = cls.folder / "served"
        cls.served.mkdir()
        cls.new_archive = make_archive(cls.served, BIN / "quillet-hooked-next", cls.new_version)
        cls.releases = Releases(cls.served)
        notes = cls.folder / "notes.md"
        notes.write_text("## Fixed\n- Updates install themselves\n")
        run(str(SOURCE / "scripts/make-release"), "--archive", str(cls.new_archive), "--notes", str(notes), str(BUILD),
            str(keys / "test.key"), cls.releases.url)

    @classmethod
    def tearDownClass(cls):
        cls.releases.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.home = Path(tempfile.mkdtemp(prefix="home.", dir=self.folder))
        unpacked = Path(tempfile.mkdtemp(prefix="unpacked.", dir=self.folder))
        run("tar", "-xzf", str(self.old_archive), "-C", str(unpacked))
        env = {k: v for k, v in os.environ.items() if k != "XDG_DATA_HOME"}
        subprocess.run(["sh", str(next(unpacked.iterdir()) / "install.sh")], env=dict(env, HOME=str(self.home)),
                       check=True, capture_output=True)
        self.install_folder = self.home / ".local/share/quillet"
        self.program = self.install_folder / "bin/quillet"
        self.quillet = None

    def tearDown(self):
        if self.quillet:
            self.quillet.stop()

    def start(self):
        self.quillet = Quillet(program=self.program, env={"QUILLET_TEST_UPDATE_URLS": self.releases.url + "/latest.json",
                                                          "QUILLET_TEST_UPDATE_KEY": self.key})
        return self.quillet

    def service(self, name, args=None):
        return self.quillet.script(CALL_SERVICE + f"return await post({json.dumps(name)}, {json.dumps(args or {})});")

    def window_state(self):
        try:
            return self.quillet.script("return document.querySelector('main')?.dataset.state ?? null",
                                       window=UPDATE_TITLE)
        except AssertionError:
            return None

    def window_button(self, text):
        return (f"[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === {json.dumps(text)})")

    def test_the_background_check_offers_the_release_and_update_and_relaunch_installs_it(self):
        quillet = self.start()
        # The panel page's background check finds the release and opens the window, which checks again.
        eventually(lambda: windows(UPDATE_TITLE), timeout=60, what="the background check to open the update window")
        self.assertEqual(eventually(lambda: self.window_state() not in (None, "loading") and self.window_state(),
                                    what="the window's check"), "ready")
        self.assertEqual(visible_text(quillet, "h1"), f"Quillet {self.new_version}")
        self.assertIn("Updates install themselves", visible_text(quillet, ".notes"))

        # The restart ends this program's hook; the new program opens its own at the same path.
        quillet.hook_path.unlink()
        quillet.script(f"setTimeout(() => {self.window_button('Update & Relaunch')}.click(), 100); return true",
                       window=UPDATE_TITLE)
        shown = eventually(lambda: quillet.script(
            "const bar = document.querySelector('[role=progressbar]');"
            "return bar && document.querySelector('main').dataset.state === 'downloading' && "
            "Number(bar.getAttribute('aria-valuenow')) > 0 && document.querySelector('footer button').textContent.trim()",
            window=UPDATE_TITLE), what="download progress in the window")
        self.assertRegex(shown, r"Downloading \d+%")

        quillet.connect_hook()
        self.assertEqual(self.service("app.version"), {"ok": self.new_version})
        self.assertEqual(program_version(self.program), self.new_version)
        self.assertEqual(os.readlink(f"/proc/{quillet.process.pid}/exe"), str(self.program))
        # The folder was swapped whole: what the installer recorded is still there for uninstall.sh.
        self.assertTrue((self.install_folder / "installed-files").is_file())
        self.assertEqual(sorted(p.name for p in self.install_folder.parent.iterdir() if p.name.startswith("quillet")),
                         ["quillet"])
        # The relaunched program is the running copy: a second start hands over to it and ends.
        second = subprocess.run([str(self.program)], env=quillet.env, timeout=30, capture_output=True)
        self.assertEqual(second.returncode, 0)
        self.assertIsNone(quillet.process.poll())

    def test_a_tampered_archive_is_refused_in_the_window_and_the_old_version_keeps_running(self):
        tampered = self.served / "tampered.tar.gz"
        data = bytearray(self.new_archive.read_bytes())
        data[len(data) // 2] ^= 0x01
        tampered.write_bytes(bytes(data))
        good = (self.served / "latest.json").read_text()
        manifest = json.loads(good)
        manifest["platforms"][f"linux-{ARCH}"]["url"] = self.releases.url + "/tampered.tar.gz"
        (self.served / "latest.json").write_text(json.dumps(manifest))
        self.addCleanup(lambda: (self.served / "latest.json").write_text(good))
        before = sorted(str(p.relative_to(self.install_folder)) for p in self.install_folder.rglob("*"))
        quillet = self.start()
        open_update_window(quillet)
        eventually(lambda: self.window_state() == "ready", what="the window to offer the release")
        quillet.script(f"{self.window_button('Update & Relaunch')}.click(); return true", window=UPDATE_TITLE)
        eventually(lambda: self.window_state() == "error", timeout=30, what="the install to fail")
        self.assertEqual(visible_text(quillet, "h1"), "Couldn't finish the update")
        message = visible_text(quillet, "[role=alert]")
        self.assertTrue(message.startswith("Couldn't finish the update — the downloaded update does not match its "
                                           "signature"), message)
        self.assertEqual(quillet.script("return [...document.querySelectorAll('button')].map((b) => b.textContent.trim())",
                                        window=UPDATE_TITLE), ["Retry", "Close"])
        self.assertEqual(program_version(self.program), self.old_version)
        self.assertEqual(sorted(str(p.relative_to(self.install_folder)) for p in self.install_folder.rglob("*")), before)
        self.assertEqual(self.service("app.version"), {"ok": self.old_version})
        self.assertIsNone(quillet.process.poll())

    def test_cancel_ends_a_download_that_would_never_finish_and_offers_the_release_again(self):
        good = (self.served / "latest.json").read_text()
        manifest = json.loads(good)
        manifest["platforms"][f"linux-{ARCH}"]["url"] = self.releases.url + "/trickle.tar.gz"
        (self.served / "latest.json").write_text(json.dumps(manifest))
        self.addCleanup(lambda: (self.served / "latest.json").write_text(good))
        share = self.install_folder.parent
        before = sorted(str(p.relative_to(share)) for p in share.rglob("*"))
        quillet = self.start()
        open_update_window(quillet)
        eventually(lambda: self.window_state() == "ready", what="the window to offer the release")
        quillet.script(f"{self.window_button('Update & Relaunch')}.click(); return true", window=UPDATE_TITLE)
        eventually(lambda: self.window_state() == "downloading", what="the download to start")
        quillet.script(f"{self.window_button('Cancel')}.click(); return true", window=UPDATE_TITLE)
        eventually(lambda: self.window_state() == "ready", timeout=30, what="the window to offer the release again")
        self.assertEqual(quillet.script("return document.querySelectorAll('[role=alert]').length", window=UPDATE_TITLE), 0)
        self.assertEqual(quillet.script("return [...document.querySelectorAll('button')].map((b) => b.textContent.trim())",
                                        window=UPDATE_TITLE), ["Update & Relaunch", "Later"])
        # Nothing of the download is left beside the install, and the old version runs on.
        self.assertEqual(sorted(str(p.relative_to(share)) for p in share.rglob("*")), before)
        self.assertEqual(program_version(self.program), self.old_version)
        self.assertIsNone(quillet.process.poll())


if __name__ == "__main__":
    unittest.main()
