# SPDX-License-Identifier: GPL-3.0-or-later
"""Benchmark (not a test): each real application's capture route and its time (the
`durationMs` the capture records), with and without assistive technologies, for a plain text
and for one with emoji, and with nothing selected (the panel opens empty: how long it waits); and, for comparison, reading the PRIMARY selection instead (a route
that sends no keystroke): how long it takes, whether it gives the selection, and whether it
still gives it once the selection is gone.

    QUILLET_BUILD=build e2e/session.sh python3 e2e/realapps/bench_capture_paths.py [rounds] [app ...]

Apps: mousepad, featherpad, chromium, firefox (all installed ones by default; needs the
benchmarks built, for bench_atspi_probe and bench_primary_selection). Each round activates the
application, selects its whole text with Ctrl+A, waits a moment (SETTLE), presses the hotkey
and reads the diagnosis of that capture; the first capture after the application's start is
reported apart. Last, the probe alone is timed from another process.
"""

import json
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from realapp import Loop, RealApp, accessibility_env, installed, press, visible_windows
from harness import BIN  # noqa: E402  (on the path realapp sets)
from browsers import CHROMIUM, FIREFOX, TEXTS, CasePage, start_chromium, start_firefox

MOUSEPAD = installed("mousepad")
FEATHERPAD = installed("featherpad")
SETTLE = 0.3
SEARCH = {"mousepad": ["--class", "^Mousepad$"], "featherpad": ["--class", "^FeatherPad$"],
          "chromium": ["--name", "^Browser capture page"], "firefox": ["--name", "^Browser capture page"]}
MEASURED = ("plain", "emoji")


def summary(label, values):
    if not values:
        return
    values = sorted(values)
    p90 = values[min(len(values) - 1, int(len(values) * 0.9))]
    print(f"    {label:<48} median {statistics.median(values):6.1f} ms  p90 {p90:6.1f} ms  "
          f"max {values[-1]:6.1f} ms  ({len(values)})", flush=True)


def activate(app, search):
    """Activates the application's window, found again if the application replaced it."""
    try:
        app.activate()
    except subprocess.CalledProcessError:
        app.window = visible_windows(*search)[0]
        app.activate()


def route_of(diag):
    if diag["fallbackAttempted"]:
        return f"copy keystroke ({diag['fallbackResult']}) after accessibility {diag['axResult']}"
    return f"accessibility ({diag['axResult']})"


def read_primary():
    return json.loads(subprocess.run([str(BIN / "bench_primary_selection")], capture_output=True, text=True,
                                     check=True).stdout)


class Apps:
    """Starts each application in a folder of its own that is removed afterwards; `show` puts a
    text in front of the user."""

    def __init__(self):
        self.page = None
        self.folders = []

    def folder(self):
        folder = Path(tempfile.mkdtemp(prefix="quillet-bench-"))
        self.folders.append(folder)
        return folder

    def start(self, name, accessible, text):
        if name in ("mousepad", "featherpad"):
            note = self.folder() / "note.txt"
            note.write_text(text)
            command = [MOUSEPAD, "--disable-server"] if name == "mousepad" else [FEATHERPAD, "--standalone"]
            return RealApp([*command, str(note)], accessibility_env(accessible), SEARCH[name], cwd=note.parent)
        if not self.page:
            self.page = CasePage()
        start = start_chromium if name == "chromium" else start_firefox
        app = start(self.folder(), self.page.url + "/", accessible)
        self.page.show("textarea", text)
        return app

    def stop(self):
        if self.page:
            self.page.stop()
        for folder in self.folders:
            shutil.rmtree(folder, ignore_errors=True)


def select_all(app, name):
    activate(app, SEARCH[name])
    press("ctrl+a")
    time.sleep(SETTLE)


def measure_primary(app, name, text):
    """PRIMARY with the text selected, then once the selection is collapsed (End)."""
    select_all(app, name)
    selected = read_primary()
    press("End")
    time.sleep(SETTLE)
    collapsed = read_primary()
    exact = selected["owned"] and selected["text"] == text
    stale = collapsed["owned"] and collapsed["text"] == text
    print(f"    PRIMARY: {selected['ms']:.1f} ms, owned by the application: {selected['owned']}, "
          f"exact: {exact}; after the selection is gone: owned {collapsed['owned']}, "
          f"still gives the old text: {stale}", flush=True)


def measure(loop, apps, name, accessible, text_name, rounds):
    text = TEXTS[text_name]
    app = apps.start(name, accessible, text)
    by_route = {}
    first = None
    try:
        for count in range(rounds):
            select_all(app, name)
            loop.clipboard_owner.command("own-clipboard the user's clipboard")
            gen = loop.quillet.summon()
            selection = loop.quillet.event("quillet://selection-ready", gen)["selection"]
            diag = loop.quillet.invoke("last_capture_diag")[1]
            if isinstance(diag, str):
                diag = json.loads(diag)
            label = route_of(diag) + ("" if (selection or "").rstrip("\n") == text else " WRONG TEXT")
            if count == 0:
                first = (label, diag["durationMs"])
            else:
                by_route.setdefault(label, []).append(diag["durationMs"])
            loop.quillet.hide_panel()
        nothing = {}
        for _ in range(max(2, rounds // 2)):
            select_all(app, name)
            press("End")
            time.sleep(SETTLE)
            gen = loop.quillet.summon()
            selection = loop.quillet.event("quillet://selection-ready", gen)["selection"]
            diag = json.loads(loop.quillet.invoke("last_capture_diag")[1])
            label = route_of(diag) + ("" if not selection else f" WRONG TEXT {selection!r}")
            nothing.setdefault(label, []).append(diag["durationMs"])
            loop.quillet.hide_panel()
        select_all(app, name)
        probe = subprocess.run([str(BIN / "bench_atspi_probe"), str(app.process.pid), "10"], capture_output=True,
                               text=True).stdout.strip()
        print(f"{name}, {'with' if accessible else 'without'} accessibility, {text_name} text:", flush=True)
        print(f"    first capture: {first[0]}, {first[1]} ms", flush=True)
        for label, values in by_route.items():
            summary(label, values)
        print("    nothing selected (the caret alone):", flush=True)
        for label, values in nothing.items():
            summary(label, values)
        print(f"    {probe}", flush=True)
        measure_primary(app, name, text)
    finally:
        app.stop()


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
                for text_name in MEASURED:
                    measure(loop, apps, name, accessible, text_name, rounds)
    finally:
        loop.stop()
        apps.stop()


if __name__ == "__main__":
    main()
