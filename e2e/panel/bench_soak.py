# SPDX-License-Identifier: GPL-3.0-or-later
"""Benchmark (not a test): a long run of the everyday loop, looking for growth.

    QUILLET_BUILD=build e2e/session.sh python3 e2e/panel/bench_soak.py [loops]

One program start, then `loops` (1,000 by default) hotkey loops over a GTK text field: the
hotkey, then Ctrl+1 (the emojicrypt codec, a local template) or Ctrl+2 (a model template
answered by a fake model on 127.0.0.1) taking turns, and Return, with automatic paste-back, until the
result is in the field and the panel has hidden. Printed at the start (after WARM_UP loops,
once the caches the first uses fill are filled) and at the end (after a pause of SETTLE
seconds): the proportional set size (PSS) of Quillet's processes (the program and the WebKit
processes it started), their open file descriptors, and the loop's median and p90 time, from
the hotkey to the text in the field.
"""

import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from bench_idle_memory import command_name, rollup_kb, tree  # noqa: E402
from harness import Quillet, Target, active_window, eventually, press  # noqa: E402
from local_http import LocalServer, QuietHandler  # noqa: E402

WARM_UP = 10
SETTLE = 3
TEXT = "teh quick brown fox"
ANSWER = "The quick brown fox."
MARKER = "\U0001F9EA"


class FakeModel(QuietHandler):
    """An OpenAI-compatible chat endpoint that streams the same short answer every time."""

    def do_POST(self):
        self.read_json()
        self.send_chat_stream(["The quick ", "brown fox."])


def footprint(pid):
    """{command: (PSS kB, open descriptors)} over Quillet's processes, summed per command name."""
    found = {}
    for member in tree(pid):
        try:
            pss, _ = rollup_kb(member)
            fds = len(list(Path(f"/proc/{member}/fd").iterdir()))
            name = command_name(member)
        except (FileNotFoundError, ProcessLookupError):
            continue
        old_pss, old_fds = found.get(name, (0, 0))
        found[name] = (old_pss + pss, old_fds + fds)
    return found


def report(label, found):
    total_pss = sum(pss for pss, _ in found.values())
    total_fds = sum(fds for _, fds in found.values())
    parts = ", ".join(f"{name} {pss / 1024:.1f} MB / {fds} fds" for name, (pss, fds) in sorted(found.items()))
    print(f"{label}: PSS {total_pss / 1024:.1f} MB, {total_fds} descriptors ({parts})")


def panel_text(quillet):
    return quillet.script("return document.body.innerText.slice(0, 300)")


def one_loop(quillet, target, index):
    target.set_text(TEXT)
    target.select(0, len(TEXT))
    target.focus()
    started = time.monotonic()
    press("ctrl+shift+space")
    eventually(lambda: quillet.script("return document.querySelector('textarea.input')?.value") == TEXT,
               step=0.005, what="the selection in the panel")
    eventually(lambda: quillet.script("return document.activeElement?.matches('textarea.input')")
               and active_window() == quillet.panel_window(), step=0.005, what="the panel to have the keyboard")
    codec = index % 2 == 0
    press("ctrl+1" if codec else "ctrl+2")
    press("Return")
    done = (lambda text: text.startswith(MARKER)) if codec else (lambda text: text == ANSWER)
    eventually(lambda: done(target.text()), step=0.005, what="the result in the field")
    eventually(lambda: not quillet.panel_visible(), step=0.005, what="the panel to hide")
    return (time.monotonic() - started) * 1000


def main():
    loops = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    server = LocalServer(FakeModel)
    target = Target(TEXT)
    quillet = Quillet({
        "autoPasteBack": True,
        "prefillFrom": "selection",
        "templateHotkeys": {"1": "emojicrypt", "2": "fix"},
        "primary": {"provider": "openai-compat", "model": "fake-model"},
        "providerConfigs": {"openai-compat": {"baseUrl": server.url}},
    })
    times = []
    failures = []
    try:
        for index in range(WARM_UP):
            one_loop(quillet, target, index)
        time.sleep(SETTLE)
        start = footprint(quillet.process.pid)
        for index in range(loops):
            try:
                times.append(one_loop(quillet, target, index))
            except AssertionError as failure:
                # Reported, not fatal: the run goes on from a hidden panel.
                failures.append(f"loop {index + 1}: {failure}; panel: {panel_text(quillet)!r}; field: {target.text()!r}")
                print(failures[-1], file=sys.stderr)
                press("Escape")
                eventually(lambda: not quillet.panel_visible(), what="the panel to hide")
            if (index + 1) % 100 == 0:
                print(f"({index + 1} loops)", file=sys.stderr)
        time.sleep(SETTLE)
        end = footprint(quillet.process.pid)
    finally:
        quillet.stop()
        target.quit()
        server.stop()
    report(f"start (after {WARM_UP} loops)", start)
    report(f"end (after {loops} more)", end)
    times.sort()
    print(f"loop (hotkey to result in the field): median {statistics.median(times):.0f} ms, "
          f"p90 {times[int(len(times) * 0.9)]:.0f} ms ({len(times)} loops)")
    print(f"failed loops: {len(failures)}")
    for failure in failures:
        print(f"  {failure}")


if __name__ == "__main__":
    main()
