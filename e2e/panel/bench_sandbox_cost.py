# SPDX-License-Identifier: GPL-3.0-or-later
"""Benchmark (not a test): what WebKit's sandbox of the pages costs, with it and without it.

    QUILLET_BUILD=build e2e/session.sh python3 e2e/panel/bench_sandbox_cost.py [starts]

For each way (the sandbox, and no sandbox: a `bwrap` on the PATH that refuses, as where
namespaces are not allowed), `starts` program starts, each measuring
- the start: from starting the program to the panel page loaded;
- the first paint: from the hotkey (the first after the start has settled) to the first frame
  after the page put the selection into its input;
- idle memory: the proportional set size (PSS) of Quillet's processes a few seconds after
  the panel was hidden again.
"""

import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from bench_everyday_loop import MEASURE, HotkeyPresser, settle  # noqa: E402
from bench_idle_memory import rollup_kb, tree  # noqa: E402
from harness import Quillet, Target, eventually  # noqa: E402

IDLE_SECONDS = 5
TEXT = "the quick brown fox jumps over the lazy dog"


def one_start(hotkey, env):
    target = Target(TEXT)
    started = time.monotonic()
    quillet = Quillet({"prefillFrom": "selection"}, env=env)
    start_ms = (time.monotonic() - started) * 1000
    try:
        quillet.script(MEASURE)
        settle(quillet)
        target.select(0, len(TEXT))
        target.focus()
        pressed = hotkey.press()
        eventually(lambda: len(quillet.script("return window.__paints")) >= 1, what="the paint")
        paint_ms = quillet.script("return window.__paints")[0] - pressed
        eventually(quillet.panel_visible, what="the panel")
        quillet.hide_panel()
        time.sleep(IDLE_SECONDS)
        pss_mb = sum(rollup_kb(pid)[0] for pid in tree(quillet.process.pid)) / 1024
    finally:
        quillet.stop()
        target.quit()
    return start_ms, paint_ms, pss_mb


def main():
    starts = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    hotkey = HotkeyPresser()
    with tempfile.TemporaryDirectory() as folder:
        refusing = Path(folder) / "bwrap"
        refusing.write_text("#!/bin/sh\nexit 1\n")
        refusing.chmod(0o755)
        ways = [("sandboxed", {}), ("no sandbox", {"PATH": f"{folder}:{os.environ['PATH']}"})]
        results = {name: [one_start(hotkey, env) for _ in range(starts)] for name, env in ways}
    hotkey.close()
    for name, runs in results.items():
        start, paint, pss = (statistics.median(values) for values in zip(*runs))
        print(f"{name}: start to page loaded {start:.0f} ms, first paint {paint:.1f} ms, "
              f"idle PSS {pss:.1f} MB (medians of {len(runs)} starts)")


if __name__ == "__main__":
    main()
