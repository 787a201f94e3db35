# SPDX-License-Identifier: GPL-3.0-or-later
"""Benchmark (not a test): each browser's capture route and its time (the `durationMs` the
capture records) as a native Wayland client on headless sway, accessibility on: a plain text,
one with emoji, and nothing selected (the caret alone in the field). The first capture after
the browser's start is reported apart.

    QUILLET_BUILD=build e2e/wayland/session.sh /usr/bin/python3 e2e/wayland/bench_browsers.py [rounds] [browser ...]

Browsers: chromium, firefox (the installed ones by default).
"""

import json
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

from test_browsers import (CHROMIUM, FIREFOX, HOTKEY, LOOP_CONFIG, TEXTS, CasePage, Quillet, eventually,
                           focus_page_window, page_window, press, start_chromium, start_firefox)

SETTLE = 0.3
STARTERS = {"chromium": (CHROMIUM, start_chromium), "firefox": (FIREFOX, start_firefox)}
# What is in front of the user for each measurement: the field's text and what is selected.
MEASURED = (("plain", TEXTS["plain"], True), ("emoji", TEXTS["emoji"], True),
            ("nothing selected", TEXTS["plain"], False))


def route_of(diag):
    if diag["fallbackAttempted"]:
        return f"copy keystroke ({diag['fallbackResult']}) after accessibility {diag['axResult']}"
    return f"accessibility ({diag['axResult']}, copy {diag['fallbackResult']})"


def summary(label, values):
    values = sorted(values)
    p90 = values[min(len(values) - 1, int(len(values) * 0.9))]
    print(f"    {label:<64} median {statistics.median(values):6.1f} ms  p90 {p90:6.1f} ms  "
          f"max {values[-1]:6.1f} ms  ({len(values)})", flush=True)


def capture(quillet, selected):
    focus_page_window()
    press(*(("ctrl", "a") if selected else ("end",)))
    time.sleep(SETTLE)
    before = quillet.last_panel_gen()
    press(*HOTKEY)
    gen = eventually(lambda: quillet.last_panel_gen() > before and quillet.last_panel_gen(), what="the panel")
    selection = quillet.event("quillet://selection-ready", gen)["selection"]
    diag = json.loads(quillet.invoke("last_capture_diag")[1])
    quillet.invoke("panel_hide")
    eventually(lambda: quillet.script("return document.visibilityState") != "visible", what="the panel to hide")
    return selection, diag


def measure(quillet, page, name, rounds):
    installed, start = STARTERS[name]
    folder = Path(tempfile.mkdtemp(prefix="quillet-bench-"))
    browser = start(folder, page.url + "/")
    try:
        eventually(page_window, timeout=120, step=0.2, what="the page's window")
        for label, text, selected in MEASURED:
            page.show("textarea", text)
            expected = text if selected else None
            by_route = {}
            first = None
            for count in range(rounds):
                selection, diag = capture(quillet, selected)
                route = route_of(diag) + ("" if selection == expected else f" WRONG TEXT {selection!r}")
                if count == 0 and label == MEASURED[0][0]:
                    first = (route, diag["durationMs"])
                else:
                    by_route.setdefault(route, []).append(diag["durationMs"])
            print(f"{name} on Wayland (sway), with accessibility, {label}:", flush=True)
            if first:
                print(f"    first capture: {first[0]}, {first[1]} ms", flush=True)
            for route, values in by_route.items():
                summary(route, values)
    finally:
        browser.stop()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 8
    wanted = sys.argv[2:] or list(STARTERS)
    page = CasePage()
    quillet = Quillet(LOOP_CONFIG)
    try:
        for name in wanted:
            if not STARTERS[name][0]:
                print(f"{name}: not installed")
                continue
            measure(quillet, page, name, rounds)
    finally:
        quillet.stop()
        page.stop()


if __name__ == "__main__":
    main()
