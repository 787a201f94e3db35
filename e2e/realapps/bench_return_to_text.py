# SPDX-License-Identifier: GPL-3.0-or-later
"""Benchmark (not a test): Return in the panel → the result in a real application, as the user
feels it, for a GTK 3 editor (Mousepad, read through its accessible text) and a browser
(Chromium, whose page notes the time of each change).

    QUILLET_BUILD=build e2e/session.sh python3 e2e/realapps/bench_return_to_text.py [rounds]

Each round selects the application's whole text, presses the hotkey, waits for the panel to
have the keyboard, then presses Return (the local codec, pasting back automatically). Rounds
alternate between encoding and decoding. The first Return after Quillet's start is reported
apart. Times come from the wall clock; the key press goes through xdotool, whose start-up (a
few milliseconds) is included.
"""

import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from accessible import Atspi  # noqa: E402
from realapp import TEXT, Loop, RealApp, accessibility_env, active_window, eventually, installed, press  # noqa: E402
from browsers import CHROMIUM, CasePage, start_chromium  # noqa: E402

MOUSEPAD = installed("mousepad")


def now_ms():
    return time.time() * 1000


def summary(label, values):
    if not values:
        return
    values = sorted(values)
    p90 = values[min(len(values) - 1, int(len(values) * 0.9))]
    print(f"{label}: median {statistics.median(values):.1f} ms, p90 {p90:.1f} ms ({len(values)} samples)")


def editable_text(pid):
    """The first editable text object of the application with that process id."""
    def search(node, depth=0):
        if node is None or depth > 40:
            return None
        if node.get_role() == Atspi.Role.TEXT and node.get_state_set().contains(Atspi.StateType.EDITABLE):
            return node
        for i in range(node.get_child_count()):
            found = search(node.get_child_at_index(i), depth + 1)
            if found is not None:
                return found
        return None

    def find():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid:
                return search(app)
        return None
    return eventually(find, what="the editor's text")


def open_panel(loop):
    gen = loop.quillet.summon()
    selection = loop.quillet.event("quillet://selection-ready", gen)["selection"]
    assert selection, loop.quillet.invoke("last_capture_diag")[1]
    eventually(lambda: loop.input_text() == selection, what="the selection in the panel's input")
    panel = loop.quillet.panel_window()
    eventually(lambda: active_window() == panel, what="the panel to have the keyboard")
    eventually(lambda: loop.quillet.script("return document.activeElement?.matches('textarea.input')"),
               what="the input to have the keyboard")


def wait_for_paste(arrived, loop, count):
    try:
        eventually(arrived, step=0.002, what="the pasted text")
    except AssertionError:
        raise AssertionError(f"round {count + 1}: no pasted text; panel visible: {loop.quillet.panel_visible()}, "
                             f"active window: {active_window()}, clipboard: {loop.users_clipboard()!r}") from None


def bench_editor(rounds):
    folder = Path(tempfile.mkdtemp(prefix="quillet-bench-editor-"))
    (folder / "note.txt").write_text(TEXT)
    loop = Loop()
    editor = RealApp([MOUSEPAD, "--disable-server", str(folder / "note.txt")], accessibility_env(True),
                     ["--class", "^Mousepad$"])
    first, later = [], []
    try:
        field = editable_text(editor.process.pid)
        read = lambda: Atspi.Text.get_text(field, 0, Atspi.Text.get_character_count(field))  # noqa: E731
        for count in range(rounds):
            editor.activate()
            press("ctrl+a")
            before = read()
            open_panel(loop)
            pressed = now_ms()
            press("Return")
            wait_for_paste(lambda: read() not in (before, ""), loop, count)
            (first if count == 0 else later).append(now_ms() - pressed)
            eventually(lambda: not loop.quillet.panel_visible(), what="the panel to hide")
    finally:
        editor.stop()
        loop.stop()
        shutil.rmtree(folder, ignore_errors=True)
    summary("Return → text in a GTK 3 editor (Mousepad), first Return after start", first)
    summary("Return → text in a GTK 3 editor (Mousepad), later", later)


def bench_browser(rounds):
    server = CasePage()
    profile = Path(tempfile.mkdtemp(prefix="quillet-bench-chromium-"))
    loop = Loop()
    browser = start_chromium(profile, server.url + "/", False)
    first, later = [], []
    try:
        server.show("textarea", TEXT)
        for count in range(rounds):
            browser.activate()
            press("ctrl+a")
            changes = len(server.changes)
            open_panel(loop)
            pressed = now_ms()
            press("Return")
            wait_for_paste(lambda: len(server.changes) > changes, loop, count)
            (first if count == 0 else later).append(server.changes[changes][1] - pressed)
            eventually(lambda: not loop.quillet.panel_visible(), what="the panel to hide")
    finally:
        browser.stop()
        loop.stop()
        server.stop()
        shutil.rmtree(profile, ignore_errors=True)
    summary("Return → text in a browser (Chromium), first Return after start", first)
    summary("Return → text in a browser (Chromium), later", later)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 12
    if MOUSEPAD and "--browser-only" not in sys.argv:
        bench_editor(rounds)
    if CHROMIUM:
        bench_browser(rounds)


if __name__ == "__main__":
    main()
