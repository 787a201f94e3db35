"""Updates in the real app: a per-user install of quillet-hooked (version V) finds a release of
quillet-hooked-next (V with the next patch number), signed by scripts/make-release with a test key
and served on 127.0.0.1, installs it through the updater service and relaunches into it; a
tampered archive is refused and the old version keeps running.

Both programs take the test's manifest address and key from QUILLET_TEST_UPDATE_URLS and
QUILLET_TEST_UPDATE_KEY, which only the hooked test builds read.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/updates --pattern 'test_*.py'
"""

import functools
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import BIN, BUILD, Quillet, run  # noqa: E402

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


class Releases:
    """A folder served on 127.0.0.1 holding the signed release and its manifest."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=str(folder))
        self.server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = f"http://127.0.0.1:{self.server.server_port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class QuietHandler(SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


CALL_SERVICE = """
const post = (name, args) => window.webkit.messageHandlers.quillet.postMessage(
    JSON.stringify({kind: 'service', name, args})).then((text) => JSON.parse(text));
"""

# Checks, then downloads and installs through the updater service with a channel, as the pages do.
INSTALL = CALL_SERVICE + """
const found = await post('updater.check', {});
if (!found.ok) return {checkError: found.err};
const events = [];
const deliver = window.__quilletBridge.deliver;
window.__quilletBridge.deliver = (message) => {
  if (message.type === 'channel' && message.channel === 4242) events.push(message.message);
  return deliver(message);
};
const installed = await post('updater.downloadAndInstall', {handle: found.ok.handle, channel: {__quilletChannel: 4242}});
// Channel messages and the reply travel separately: wait for the last event to arrive.
for (let i = 0; installed.ok === null && i < 200 && !events.some((e) => e.event === 'Finished'); i++) {
  await new Promise((resolve) => setTimeout(resolve, 50));
}
window.__quilletBridge.deliver = deliver;
return {found: found.ok, installed, events};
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
        run(str(SOURCE / "scripts/make-release"), "--archive", str(cls.new_archive), str(BUILD), str(keys / "test.key"),
            cls.releases.url)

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

    def test_installs_the_signed_release_and_relaunches_into_it(self):
        quillet = self.start()
        self.assertEqual(self.service("app.version"), {"ok": self.old_version})
        outcome = quillet.script(INSTALL)
        self.assertNotIn("checkError", outcome)
        self.assertEqual(outcome["found"]["version"], self.new_version)
        self.assertEqual(outcome["found"]["currentVersion"], self.old_version)
        self.assertEqual(outcome["installed"], {"ok": None})
        events = outcome["events"]
        size = self.new_archive.stat().st_size
        self.assertEqual(events[0], {"event": "Started", "contentLength": size})
        self.assertEqual(sum(e["chunkLength"] for e in events if e["event"] == "Progress"), size)
        self.assertEqual(events[-1], {"event": "Finished"})
        self.assertEqual(program_version(self.program), self.new_version)
        # The folder was swapped whole: what the installer recorded is still there for uninstall.sh.
        self.assertTrue((self.install_folder / "installed-files").is_file())
        self.assertEqual(sorted(p.name for p in self.install_folder.parent.iterdir() if p.name.startswith("quillet")),
                         ["quillet"])

        # The restart answers only by ending this program; the new one opens its own hook.
        quillet.hook_path.unlink()
        quillet.script(CALL_SERVICE + "setTimeout(() => post('process.restart', {}), 200); return true;")
        quillet.connect_hook()
        self.assertEqual(self.service("app.version"), {"ok": self.new_version})
        self.assertEqual(os.readlink(f"/proc/{quillet.process.pid}/exe"), str(self.program))
        # It is the running copy: a second start hands over to it and ends.
        second = subprocess.run([str(self.program)], env=quillet.env, timeout=30, capture_output=True)
        self.assertEqual(second.returncode, 0)
        self.assertIsNone(quillet.process.poll())

    def test_a_tampered_archive_is_refused_and_the_old_version_keeps_running(self):
        tampered = self.served / "tampered.tar.gz"
        data = bytearray(self.new_archive.read_bytes())
        data[len(data) // 2] ^= 0x01
        tampered.write_bytes(bytes(data))
        manifest = json.loads((self.served / "latest.json").read_text())
        manifest["platforms"][f"linux-{ARCH}"]["url"] = self.releases.url + "/tampered.tar.gz"
        good = (self.served / "latest.json").read_text()
        (self.served / "latest.json").write_text(json.dumps(manifest))
        try:
            before = sorted(str(p.relative_to(self.install_folder)) for p in self.install_folder.rglob("*"))
            quillet = self.start()
            outcome = quillet.script(INSTALL)
        finally:
            (self.served / "latest.json").write_text(good)
        self.assertIn("does not match its signature", outcome["installed"].get("err", ""))
        self.assertEqual(program_version(self.program), self.old_version)
        self.assertEqual(sorted(str(p.relative_to(self.install_folder)) for p in self.install_folder.rglob("*")), before)
        self.assertEqual(self.service("app.version"), {"ok": self.old_version})
        self.assertIsNone(quillet.process.poll())


if __name__ == "__main__":
    unittest.main()
