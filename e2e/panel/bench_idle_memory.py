# SPDX-License-Identifier: GPL-3.0-or-later
"""Benchmark (not a test): Quillet's idle memory with the panel page loaded and shown once,
as the proportional set size (PSS) of the program and the WebKit processes it started.

    QUILLET_BUILD=build e2e/session.sh python3 e2e/panel/bench_idle_memory.py [samples]

PSS shares each page of memory among the processes that map it, so the sum is what Quillet
adds to the machine; it falls as other programs map the same libraries (other WebKit programs
running beside it), so the private memory (pages no other process maps) is reported too, as
the figure that does not depend on the rest of the machine. The figure is taken after the panel has been opened and hidden, then
left idle for a few seconds, once a second.
"""

import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import Quillet, Target, eventually  # noqa: E402

SETTLE_SECONDS = 5


def children(pid):
    found = []
    for task in Path(f"/proc/{pid}/task").iterdir():
        path = task / "children"
        if path.exists():
            found += [int(child) for child in path.read_text().split()]
    return found


def tree(pid):
    pids = [pid]
    for child in children(pid):
        pids += tree(child)
    return pids


def rollup_kb(pid):
    """(PSS, private) of `pid`, in kB."""
    pss = private = 0
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith("Pss:"):
            pss = int(line.split()[1])
        elif line.startswith(("Private_Clean:", "Private_Dirty:")):
            private += int(line.split()[1])
    return pss, private


def command_name(pid):
    return Path(f"/proc/{pid}/comm").read_text().strip()


def main():
    samples = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    target = Target("the quick brown fox jumps over the lazy dog")
    quillet = Quillet({"prefillFrom": "selection"})
    try:
        text = target.text()
        target.select(0, len(text))
        target.focus()
        gen = quillet.summon()
        quillet.event("quillet://selection-ready", gen)
        eventually(lambda: quillet.script("return document.querySelector('textarea.input').value") == text)
        quillet.hide_panel()
        time.sleep(SETTLE_SECONDS)
        totals, privates = [], []
        for _ in range(samples):
            per_process = {pid: rollup_kb(pid) for pid in tree(quillet.process.pid)}
            totals.append(sum(pss for pss, _ in per_process.values()) / 1024)
            privates.append(sum(private for _, private in per_process.values()) / 1024)
            time.sleep(1)
        for pid, (pss, private) in sorted(per_process.items()):
            print(f"  {command_name(pid):<24} {pss / 1024:7.1f} MB PSS {private / 1024:7.1f} MB private")
    finally:
        quillet.stop()
        target.quit()
    print(f"idle PSS, panel loaded: median {statistics.median(totals):.1f} MB, max {max(totals):.1f} MB "
          f"({len(totals)} samples)")
    print(f"idle private memory, panel loaded: median {statistics.median(privates):.1f} MB, "
          f"max {max(privates):.1f} MB")


if __name__ == "__main__":
    main()
