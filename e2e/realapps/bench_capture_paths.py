# SPDX-License-Identifier: GPL-3.0-or-later
"""Benchmark (not a test): the capture's own time (the `durationMs` it records) in real
applications, by the path it took: through accessibility, or the copy fallback after the
accessibility probe found nothing. Each application runs with and without assistive
technologies.

    QUILLET_BUILD=build e2e/session.sh python3 e2e/realapps/bench_capture_paths.py [rounds] [app ...]

Apps: mousepad, featherpad, chromium, firefox (all installed ones by default; needs the
benchmarks built, for bench_atspi_probe). Each round activates the application, selects its
whole text with Ctrl+A, waits a moment (SETTLE), presses the hotkey and reads the diagnosis of
that capture; the first capture after the application's start is reported apart. Last, the
probe alone is timed from another process with the application active and its text selected.
"""

import json
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from realapp import TEXT, Loop, RealApp, accessibility_env, installed, press, visible_windows
from harness import BIN  # noqa: E402  (on the path realapp sets)
from test_chromium import CHROMIUM, PageServer, start_chromium
from test_firefox import FIREFOX, PREFERENCES

MOUSEPAD = installed("mousepad")
FEATHERPAD = installed("featherpad")
SETTLE = 0.3
SEARCH = {"mousepad": ["--class", "^Mousepad$"], "featherpad": ["--class", "^FeatherPad$"],
          "chromium": ["--name", "^Chromium capture page"], "firefox": ["--name", "^Firefox capture page"]}
FIREFOX_PAGE = f"""<!doctype html><title>Firefox capture page</title>
<textarea id="field" autofocus>{TEXT}</textarea>"""


def summary(label, values):
    if not values:
        return
    values = sorted(values)
    p90 = values[min(len(values) - 1, int(len(values) * 0.9))]
    print(f"  {label:<44} median {statistics.median(values):6.1f} ms  p90 {p90:6.1f} ms  "
          f"max {values[-1]:6.1f} ms  ({len(values)})", flush=True)


def activate(app, search):
    """Activates the application's window, found again if the application replaced it."""
    try:
        app.activate()
    except subprocess.CalledProcessError:
        app.window = visible_windows(*search)[0]
        app.activate()


def path_of(diag):
    if diag["fallbackAttempted"]:
        return f"ax {diag['axResult']} then copy {diag['fallbackResult']}"
    return f"ax {diag['axResult']}"


class Apps:
    """Starts each application in a folder of its own that is removed afterwards."""

    def __init__(self):
        self.server = None
        self.folders = []

    def folder(self):
        folder = Path(tempfile.mkdtemp(prefix="quillet-bench-"))
        self.folders.append(folder)
        return folder

    def start(self, name, accessible):
        env = accessibility_env(accessible)
        if name in ("mousepad", "featherpad"):
            note = self.folder() / "note.txt"
            note.write_text(TEXT)
            command = [MOUSEPAD, "--disable-server"] if name == "mousepad" else [FEATHERPAD, "--standalone"]
            return RealApp([*command, str(note)], env, SEARCH[name], cwd=note.parent)
        if name == "chromium":
            if not self.server:
                self.server = PageServer()
            return start_chromium(self.folder(), self.server.url + "/", accessible)
        profile = self.folder() / "profile"
        profile.mkdir()
        (profile / "user.js").write_text(PREFERENCES)
        page = profile.parent / "page.html"
        page.write_text(FIREFOX_PAGE)
        return RealApp([FIREFOX, "--no-remote", "--new-instance", "--profile", str(profile), page.as_uri()],
                       dict(env, MOZ_CRASHREPORTER_DISABLE="1"), SEARCH[name], startup=90.0)

    def stop(self):
        if self.server:
            self.server.stop()
        for folder in self.folders:
            shutil.rmtree(folder, ignore_errors=True)


def measure(loop, apps, name, accessible, rounds):
    app = apps.start(name, accessible)
    by_path = {}
    first = None
    try:
        for count in range(rounds):
            activate(app, SEARCH[name])
            press("ctrl+a")
            loop.clipboard_owner.command("own-clipboard the user's clipboard")
            # A user's hotkey comes a moment after the selection, not while the application is
            # still busy with its activation.
            time.sleep(SETTLE)
            gen = loop.quillet.summon()
            selection = loop.quillet.event("quillet://selection-ready", gen)["selection"]
            diag = loop.quillet.invoke("last_capture_diag")[1]
            if isinstance(diag, str):
                diag = json.loads(diag)
            label = path_of(diag) + ("" if (selection or "").rstrip("\n") == TEXT else " (wrong text)")
            if count == 0:
                first = (label, diag["durationMs"])
            else:
                by_path.setdefault(label, []).append(diag["durationMs"])
            loop.quillet.hide_panel()
        # The probe alone, from another process, with the application active and its text selected.
        activate(app, SEARCH[name])
        press("ctrl+a")
        probe = subprocess.run([str(BIN / "bench_atspi_probe"), str(app.process.pid), "10"], capture_output=True,
                               text=True).stdout.strip()
    finally:
        app.stop()
    print(f"{name}, {'with' if accessible else 'without'} accessibility:", flush=True)
    print(f"  first capture: {first[0]}, {first[1]} ms", flush=True)
    for label, values in by_path.items():
        summary(label, values)
    print(f"  {probe}", flush=True)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 8
    wanted = sys.argv[2:] or ["mousepad", "featherpad", "chromium", "firefox"]
    present = {"mousepad": MOUSEPAD, "featherpad": FEATHERPAD, "chromium": CHROMIUM, "firefox": FIREFOX}
    loop = Loop()
    apps = Apps()
    try:
        for name in wanted:
            if not present.get(name):
                print(f"{name}: not installed")
                continue
            for accessible in (False, True):
                measure(loop, apps, name, accessible, rounds)
    finally:
        loop.stop()
        apps.stop()


if __name__ == "__main__":
    main()
