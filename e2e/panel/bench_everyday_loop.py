# SPDX-License-Identifier: GPL-3.0-or-later
"""Benchmark (not a test): the everyday loop in the real app, as the user feels it.

    QUILLET_BUILD=build e2e/session.sh python3 e2e/panel/bench_everyday_loop.py [starts] [openings]

For each of `starts` program starts (each opening its panel `openings` times):
- hotkey → panel painted with the captured text: from the hotkey press to the first frame
  after the page put the selection into its input (the capture is included);
- Return → text in the target: the emojicrypt template with automatic paste-back, from the
  Return key to the encoded text in the target application (a GTK text field); and the part of
  it until the page calls paste_back.
The first opening and the first Return of each start are reported apart from the later ones.
Each start has a new target application, which shows every symbol of the codec once before the
first opening: an application's first emoji costs it tens of milliseconds to find and load the
emoji font, and that is the application's own start-up, paid once whatever pastes into it.
The first opening comes once the program has settled, as a user's first hotkey would: when its
panel window has been made and hidden again (the start's warm-up) and its processes have used
no processor time for IDLE_SPELL seconds; WARM_BOUND and IDLE_BOUND seconds at most.
Times come from the wall clock of the test and of the page. The hotkey goes through the
benchmark's own XTest connection, so that no process start-up is counted; its keys are
released at once, as in a quick press (while the hotkey's key is held, its key grab keeps the
focus from the application, so the capture waits for it). Return goes through xdotool.
"""

import ctypes
import ctypes.util
import os
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import Quillet, Target, eventually, press, viewable  # noqa: E402

WARM_BOUND = 10
IDLE_BOUND = 20
IDLE_SPELL = 0.5

MARKER = "\U0001F9EA"
# The codec's symbols (web/engine/codec.ts): its marker, its 64 digits and its pad.
CODEC_SYMBOLS = "".join(chr(code) for code in [
    0x1F9EA,
    0x1F436, 0x1F431, 0x1F42D, 0x1F439, 0x1F430, 0x1F98A, 0x1F43B, 0x1F43C,
    0x1F428, 0x1F42F, 0x1F981, 0x1F42E, 0x1F437, 0x1F438, 0x1F435, 0x1F414,
    0x1F427, 0x1F426, 0x1F424, 0x1F986, 0x1F989, 0x1F43A, 0x1F417, 0x1F434,
    0x1F984, 0x1F41D, 0x1F41B, 0x1F98B, 0x1F40C, 0x1F41E, 0x1F422, 0x1F40D,
    0x1F34E, 0x1F350, 0x1F34A, 0x1F34B, 0x1F34C, 0x1F349, 0x1F347, 0x1F353,
    0x1F352, 0x1F351, 0x1F34D, 0x1F95D, 0x1F965, 0x1F951, 0x1F346, 0x1F955,
    0x1F33D, 0x1F966, 0x1F344, 0x1F95C, 0x1F35E, 0x1F9C0, 0x1F355, 0x1F354,
    0x1F335, 0x1F33B, 0x1F319, 0x1F525, 0x1F308, 0x1F369, 0x1F388, 0x2B50,
    0x1F9F7,
])

# Notes, in wall-clock milliseconds, the first frame painted after the page handled each
# selection-ready, and each call of paste_back the page makes.
MEASURE = """
if (!window.__paints) {
  window.__paints = [];
  window.__pasteCalls = [];
  const handler = window.webkit.messageHandlers.quillet;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (text) => {
    if (typeof text === 'string' && text.includes('"paste_back"')) {
      window.__pasteCalls.push(performance.timeOrigin + performance.now());
    }
    return post(text);
  };
  const bridge = window.__quilletBridge;
  const deliver = bridge.deliver;
  bridge.deliver = (message) => {
    const result = deliver(message);
    if (message.type === 'event' && message.name === 'quillet://selection-ready') {
      queueMicrotask(() => Promise.resolve().then(() => {
        requestAnimationFrame(() => setTimeout(() => {
          window.__paints.push(performance.timeOrigin + performance.now());
        }, 0));
      }));
    }
    return result;
  };
}
return true;
"""


def now_ms():
    return time.time() * 1000


class HotkeyPresser:
    """Presses the hotkey (Ctrl+Shift+space) through XTest and returns the press's wall-clock time."""

    def __init__(self):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtest = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(os.environ["DISPLAY"].encode())
        keysyms = [0xFFE3, 0xFFE1, 0x20]  # Control_L, Shift_L, space
        self.codes = [self.x11.XKeysymToKeycode(self.display, keysym) for keysym in keysyms]

    def _key(self, code, down):
        self.xtest.XTestFakeKeyEvent(self.display, code, down, 0)
        self.x11.XFlush(self.display)

    def press(self):
        for code in self.codes[:-1]:
            self._key(code, True)
        pressed = now_ms()
        self._key(self.codes[-1], True)
        for code in reversed(self.codes):
            self._key(code, False)
        return pressed

    def close(self):
        self.x11.XCloseDisplay(self.display)


def summary(label, values):
    values = sorted(values)
    p90 = values[min(len(values) - 1, int(len(values) * 0.9))]
    print(f"{label}: median {statistics.median(values):.1f} ms, p90 {p90:.1f} ms ({len(values)} samples)")


def processor_ticks(pid):
    """User and system time of `pid` and its descendants, in clock ticks."""
    total = 0
    pids = [pid]
    while pids:
        current = pids.pop()
        try:
            fields = Path(f"/proc/{current}/stat").read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
            for task in Path(f"/proc/{current}/task").iterdir():
                pids += [int(child) for child in (task / "children").read_text().split()]
        except (FileNotFoundError, ProcessLookupError):
            continue
    return total


def settle(quillet):
    deadline = time.monotonic() + WARM_BOUND
    while time.monotonic() < deadline:
        window = quillet.panel_window()
        if window is not None and not viewable(window):
            break
        time.sleep(0.05)
    ticks = processor_ticks(quillet.process.pid)
    deadline = time.monotonic() + IDLE_BOUND
    while time.monotonic() < deadline:
        time.sleep(IDLE_SPELL)
        now = processor_ticks(quillet.process.pid)
        if now == ticks:
            return
        ticks = now


def one_start(hotkey, openings, first_paint, later_paint, first_return, later_return, first_call, later_call):
    text = "the quick brown fox jumps over the lazy dog"
    target = Target(text)
    target.set_text(CODEC_SYMBOLS)
    quillet = Quillet({"defaultTemplateId": "emojicrypt", "autoPasteBack": True, "prefillFrom": "selection"})
    try:
        quillet.script(MEASURE)
        started = time.monotonic()
        settle(quillet)
        print(f"(settled {time.monotonic() - started:.1f} s after the page loaded)", file=sys.stderr)
        for count in range(1, openings + 1):
            target.set_text(text)
            target.select(0, len(text))
            target.focus()
            pressed = hotkey.press()
            eventually(lambda: len(quillet.script("return window.__paints")) >= count, what="the paint")
            painted = quillet.script("return window.__paints")[count - 1]
            (first_paint if count == 1 else later_paint).append(painted - pressed)
            eventually(lambda: quillet.script("return document.activeElement?.matches('textarea.input')"),
                       what="the input to have the keyboard")
            pressed = now_ms()
            press("Return")
            eventually(lambda: target.text().startswith(MARKER), step=0.002, what="the pasted text")
            (first_return if count == 1 else later_return).append(now_ms() - pressed)
            calls = quillet.script("return window.__pasteCalls")
            if len(calls) >= count:
                (first_call if count == 1 else later_call).append(calls[count - 1] - pressed)
            eventually(lambda: not quillet.panel_visible(), what="the panel to hide")
    finally:
        quillet.stop()
        target.quit()


def main():
    starts = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    openings = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    first_paint, later_paint, first_return, later_return, first_call, later_call = [], [], [], [], [], []
    hotkey = HotkeyPresser()
    for _ in range(starts):
        one_start(hotkey, openings, first_paint, later_paint, first_return, later_return, first_call, later_call)
    hotkey.close()
    summary("hotkey → panel painted with the text, first opening after start", first_paint)
    summary("hotkey → panel painted with the text, later openings", later_paint)
    summary("Return → text in a GTK text field, first Return after start", first_return)
    summary("Return → text in a GTK text field, later", later_return)
    if first_call and later_call:
        summary("Return → the page calls paste_back, first Return after start", first_call)
        summary("Return → the page calls paste_back, later", later_call)


if __name__ == "__main__":
    main()
