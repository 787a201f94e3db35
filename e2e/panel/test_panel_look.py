# SPDX-License-Identifier: GPL-3.0-or-later
"""How the real panel looks on screen: every text readable in both themes whatever lies behind
the glass, with and without a compositing manager; the window no larger than the sheet, with
its rounded corners, so that a click just outside the sheet reaches the application below.

QUILLET_LOOK_SHOTS=<folder> keeps the screenshots the contrast test measured, to look at.
"""

import hashlib
import json
import math
import os
import subprocess
import sys
import time
import unittest
from collections import Counter
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from contrast import TEXT_BOXES, grab, measure, required  # noqa: E402
from harness import APP_ID, PATIENCE, Quillet, Target, eventually, geometry, press, run  # noqa: E402
from test_panel_loop import FakeModelServer  # noqa: E402

COLOURS = {"white": (255, 255, 255), "black": (0, 0, 0)}
ARABIC = "مرحبا بالعالم، هذه جملة عربية للتجربة"

# Points of the sheet where nothing is drawn now but something was a moment before: the input's
# room beside its text (the capture's placeholder stood there) and a ring around the "Copied"
# pill (it grew into place). Each is [x, y] in the window.
VACATED_POINTS = """
const points = [];
const field = document.querySelector('textarea.input');
const style = getComputedStyle(field);
const box = field.getBoundingClientRect();
const measuring = document.createElement('canvas').getContext('2d');
measuring.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
const text = Math.ceil(measuring.measureText(field.value).width);
// Right-to-left text stands at the field's right; its room is on the left.
const from = box.left + parseFloat(style.paddingLeft) + 2, to = box.right - parseFloat(style.paddingRight) - text - 8;
for (let x = from; x < to; x += 3)
  for (let y = box.top + 3; y < box.top + parseFloat(style.lineHeight) - 3; y += 3) points.push([x, y]);
const pill = document.querySelector('.footer .copied');
if (pill) {
  // Its box's corners (outside its rounded ends) and the pixels just outside its box.
  const r = pill.getBoundingClientRect();
  const left = Math.floor(r.left) - 1, right = Math.ceil(r.right), top = Math.floor(r.top) - 1, bottom = Math.ceil(r.bottom);
  points.push([left + 2, top + 2], [right - 2, top + 2], [left + 2, bottom - 2], [right - 2, bottom - 2]);
  for (let x = left; x <= right; x += 2) points.push([x, top], [x, bottom]);
  for (let y = top; y <= bottom; y += 2) points.push([left, y], [right, y]);
}
return points.map(([x, y]) => [Math.round(x), Math.round(y)]);
"""


def keep(image, name):
    folder = os.environ.get("QUILLET_LOOK_SHOTS")
    if not folder:
        return
    Path(folder).mkdir(parents=True, exist_ok=True)
    header = f"P6 {image.width} {image.height} 255\n".encode()
    subprocess.run(["convert", "ppm:-", str(Path(folder) / f"{name}.png")], input=header + image.data, check=True)


class PanelLookTest(unittest.TestCase):
    def setUp(self):
        self.server = FakeModelServer(["The quarterly numbers are looking good. ", "Let’s circle back after the off-site."])
        self.backdrop = None
        self.compositor = None
        self.quillet = None

    def tearDown(self):
        if self.quillet:
            self.quillet.stop()
        self.use_compositor(False)
        if self.backdrop:
            self.backdrop.quit()
        self.server.stop()

    # ---- the desktop around the panel ----------------------------------------------------------

    def use_backdrop(self, colour):
        """An application window of one plain colour covering the screen, under the panel."""
        if self.backdrop:
            self.backdrop.quit()
        self.backdrop = Target("", args=["--backdrop", colour])
        self.backdrop.focus()

    def composited(self):
        return self.backdrop.command("composited")["composited"]

    def use_compositor(self, on):
        if on and not self.compositor:
            self.compositor = subprocess.Popen(["xcompmgr"], stderr=subprocess.DEVNULL)
            eventually(self.composited, what="the compositing manager")
        elif not on and self.compositor:
            self.compositor.terminate()
            self.compositor.wait()
            self.compositor = None
            if self.backdrop:
                eventually(lambda: not self.composited(), what="the compositing manager to stop")

    def configure(self, **settings):
        """Rewrites config.json; the panel reads it at its next opening."""
        config = {"wizardCompleted": True, "prefillFrom": "off",
                  "primary": {"provider": "openai-compat", "model": "fake-model"},
                  "providerConfigs": {"openai-compat": {"baseUrl": self.server.url}}, **settings}
        path = Path(os.environ["XDG_CONFIG_HOME"]) / APP_ID / "config.json"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(json.dumps(config))
        return config

    # ---- the panel -----------------------------------------------------------------------------

    def page(self, expression):
        return self.quillet.script(f"return {expression}")

    def open_panel(self):
        gen = self.quillet.summon()
        eventually(lambda: self.page("document.querySelector('main.sheet').dataset.generation") == str(gen),
                   what="the opening to apply its configuration")

    def close_panel(self):
        self.quillet.hide_panel()

    def window(self):
        return geometry(self.quillet.panel_window())[:4]

    def sheet_height(self):
        return math.ceil(self.page("document.querySelector('main.sheet').getBoundingClientRect().height"))

    def window_fits_sheet(self):
        return self.window()[3] == self.sheet_height()

    def settled(self, below=0):
        """The panel's pixels (and `below` rows of what lies under it) once the window has its
        size and the page has painted it: when a look repeats an earlier one. Not two equal
        looks in a row: a blinking caret alternates between two, and on a loaded machine one
        grab can take longer than a blink."""
        try:
            eventually(self.window_fits_sheet)
        except AssertionError:
            raise AssertionError(f"the window {self.window()} does not fit the sheet ({self.sheet_height()} high)") from None
        seen = set()

        def repeated():
            x, y, width, height = self.window()
            image = grab(x, y, width, height + below)
            look = (x, y, width, height, hashlib.sha256(image.data).digest())
            if look in seen:
                return (x, y), image
            seen.add(look)
            return None
        try:
            return eventually(repeated, timeout=2 * PATIENCE, step=0.25)
        except AssertionError:
            raise AssertionError("the panel kept changing on screen") from None

    def readings(self, name):
        """(text, ratio, needed) for every text the sheet shows now."""
        # A box of one flat colour is one the page has not painted yet (a grown window fills in
        # a moment later), never a text.
        last = []

        def painted():
            _, image = self.settled()
            boxes = self.quillet.script(TEXT_BOXES)
            last[:] = [(box, measure(image, box)) for box in boxes]
            if not all(ratio > 1 for _, (ratio, _, _) in last):
                return None
            keep(image, name)
            return [(box["text"], ratio, required(box)) for box, (ratio, _, _) in last]
        try:
            # Generous: a loaded machine can take seconds to draw a page that was hidden.
            return eventually(painted, timeout=4 * PATIENCE)
        except AssertionError:
            blank = [box for box, (ratio, _, _) in last if ratio <= 1]
            raise AssertionError(f"{name}: nothing drawn where the page has text: {blank}") from None

    def each_view(self, where):
        """Opens the panel and yields the readings of its idle view, the picker, its own text
        selected, a finished result and the history list."""
        self.open_panel()
        yield "idle", self.readings(f"{where}-idle")
        press("ctrl+t")
        eventually(lambda: self.page("document.querySelector('.picker') !== null"), what="the picker")
        yield "picker", self.readings(f"{where}-picker")
        press("Escape")
        run("xdotool", "type", "--delay", "20", "teh numbers is good")
        press("ctrl+a")
        eventually(lambda: self.page("document.activeElement.selectionEnd - document.activeElement.selectionStart") == 19,
                   what="the input's text selected")
        yield "selected", self.readings(f"{where}-selected")
        press("Return")
        self.server.release()
        eventually(lambda: self.page("document.querySelector('.footer .copied') !== null"), what="the result")
        time.sleep(1.5)  # the "Copied" pill's entrance
        yield "done", self.readings(f"{where}-done")
        press("ctrl+h")
        eventually(lambda: self.page("document.querySelectorAll('.history [role=option]').length > 0"),
                   what="the history list")
        yield "history", self.readings(f"{where}-history")
        self.close_panel()

    # ---- tests ---------------------------------------------------------------------------------

    maxDiff = None

    def test_every_text_reaches_wcag_aa_in_both_themes_over_light_and_dark_windows(self):
        self.quillet = Quillet(self.configure())
        # The most see-through glass is the hardest case: more glass only brings the tint closer.
        # Each accent once: the selection's fill follows it.
        settings = [(False, "white", 0.4, "verdigris"), (True, "white", 0.4, "blue-pencil"),
                    (True, "black", 0.4, "graphite")]
        failures, seen = [], set()
        for composited, backdrop, glass, accent in settings:
            self.use_backdrop(backdrop)
            self.use_compositor(composited)
            for theme in ("dark", "light"):
                self.configure(theme=theme, glassIntensity=glass, accent=accent)
                where = f"{theme}-{accent}-{'composited' if composited else 'opaque'}-glass{glass}-over-{backdrop}"
                for view, readings in self.each_view(where):
                    for text, ratio, needed in readings:
                        seen.add(text)
                        if ratio < needed:
                            failures.append(f"{where}, {view}: {text!r} {ratio:.2f} < {needed}")
        self.assertEqual(failures, [])
        # The views were really measured: placeholder, headings, key caps, pill, result, history.
        for text in ("Type, or select text anywhere and press ", "Professional", "teh numbers is good", "Ctrl+R",
                     "Retry", "Copied", "The quarterly numbers are looking good. ", "just now"):
            self.assertIn(text, seen)

    def test_what_changes_on_the_sheet_leaves_no_box_or_ghost_behind(self):
        # A late copy keeps the capture's placeholder on show until right-to-left text replaces it.
        self.quillet = Quillet(self.configure(theme="dark", prefillFrom="selection"))
        failures = []
        for composited in (False, True):
            self.use_backdrop("white")
            self.use_compositor(composited)
            target = Target(ARABIC, accessible=False, args=["--copy-delay", "600"])
            try:
                target.focus()
                target.select(0, len(ARABIC))
                self.quillet.summon()
                eventually(lambda: self.page("document.querySelector('.capturing') !== null"),
                           what="the capture's placeholder")
                eventually(lambda: self.page("document.querySelector('textarea.input').value") == ARABIC,
                           what="the captured text")
                where = "composited" if composited else "opaque"
                failures += self.vacated_differ(f"{where}, captured")
                press("Return")
                self.server.release()
                eventually(lambda: self.page("document.querySelector('.footer .copied') !== null"), what="the result")
                time.sleep(1.5)  # the pill's entrance
                failures += self.vacated_differ(f"{where}, copied")
                self.close_panel()
            finally:
                target.quit()
        self.assertEqual(failures, [])

    def vacated_differ(self, where):
        """The points where something stood a moment ago that differ from the sheet's own colour
        (the commonest inside its frame)."""
        _, image = self.settled()
        keep(image, f"vacated-{where.replace(', ', '-')}")
        inner = [image.pixel(x, y) for x in range(12, image.width - 12, 4) for y in range(12, image.height - 12, 4)]
        sheet = Counter(inner).most_common(1)[0][0]
        points = self.quillet.script(VACATED_POINTS)
        self.assertGreater(len(points), 20, "the page named no points to look at")
        off = [(x, y, image.pixel(x, y)) for x, y in points if max(abs(a - b) for a, b in zip(image.pixel(x, y), sheet)) > 3]
        return [f"{where}: {len(off)} of {len(points)} points are not the sheet's {sheet}, e.g. {off[:3]}"] if off else []

    def test_the_window_follows_the_sheet_and_a_click_below_it_dismisses(self):
        self.quillet = Quillet(self.configure())
        for composited in (False, True):
            with self.subTest(composited=composited):
                self.server.stop()
                self.server = FakeModelServer(["A first piece. ", "And the rest."])
                self.configure()
                self.use_backdrop("white")
                self.use_compositor(composited)
                self.open_panel()
                press("ctrl+t")
                eventually(lambda: self.page("document.querySelector('.picker') !== null"), what="the picker")
                eventually(self.window_fits_sheet, what="the window to grow with the picker")
                tall = self.window()[3]
                run("xdotool", "type", "--delay", "20", "sh")
                eventually(lambda: self.window_fits_sheet() and self.window()[3] < tall,
                           what="the window to shrink with the filtered list")
                press("Escape")
                run("xdotool", "type", "--delay", "20", "a long enough sentence")
                press("Return")
                eventually(lambda: self.page("document.querySelector('.result .text')?.textContent"),
                           what="the first streamed piece")
                # With what lies just below: the application there repaints what the shrinking
                # window uncovered.
                _, image = self.settled(below=12)
                width, height = image.width, image.height - 12
                self.assertEqual({image.pixel(px, height + py) for px in range(0, width, 16) for py in range(12)},
                                 {COLOURS["white"]}, "nothing of the panel shows below the sheet")
                for corner in ((0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1)):
                    self.assertEqual(image.pixel(*corner), COLOURS["white"], f"the corner {corner} is rounded off")

                self.server.release()
                eventually(lambda: self.page("document.querySelector('.footer .copied') !== null"),
                           what="the result")
                eventually(self.window_fits_sheet, what="the window to fit the finished result")
                x, y, width, height = self.window()
                run("xdotool", "mousemove", str(x + width // 2), str(y + height + 6), "click", "1")
                eventually(lambda: not self.quillet.panel_visible(), what="a click below the sheet to dismiss it")


if __name__ == "__main__":
    unittest.main()
