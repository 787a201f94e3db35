"""Benchmark (not a test): in the real app, the time from "quillet://panel-open" reaching the
panel page to the first frame painted with the captured selection in its input.

    QUILLET_BUILD=build e2e/session.sh python3 e2e/panel/bench_first_paint.py [openings]

The selection arrives with "quillet://selection-ready" after the core's capture, so the figure
covers the capture too; the script work of the page for the two events is printed apart.
"""

import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import Quillet, Target, eventually  # noqa: E402

# Wraps the bridge's entry point: notes when panel-open arrives, when the selection is in the
# input (after the page handled selection-ready) and when the next frame has been painted.
MEASURE = """
if (!window.__paintTimes) {
  window.__paintTimes = [];
  const bridge = window.__quilletBridge;
  const deliver = bridge.deliver;
  let opened = 0;
  bridge.deliver = (message) => {
    if (message.type === 'event' && message.name === 'quillet://panel-open') opened = performance.now();
    const result = deliver(message);
    if (message.type === 'event' && message.name === 'quillet://selection-ready') {
      const start = opened;
      const arrived = performance.now();
      queueMicrotask(() => Promise.resolve().then(() => {
        const handled = performance.now();
        requestAnimationFrame(() => setTimeout(() => {
          window.__paintTimes.push({ capture: arrived - start, handled: handled - arrived, painted: performance.now() - start });
        }, 0));
      }));
    }
    return result;
  };
}
return true;
"""


def main():
    openings = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    target = Target("the quick brown fox jumps over the lazy dog")
    quillet = Quillet({"prefillFrom": "selection"})
    try:
        quillet.script(MEASURE)
        text = target.text()
        for count in range(1, openings + 1):
            target.select(0, len(text))
            target.focus()
            quillet.summon()
            eventually(lambda: quillet.script("return window.__paintTimes.length") >= count)
            quillet.hide_panel()
        times = quillet.script("return window.__paintTimes")
    finally:
        quillet.stop()
        target.quit()

    def line(key, label):
        values = sorted(t[key] for t in times)
        print(f"{label}: median {statistics.median(values):.1f} ms, p90 {values[int(len(values) * 0.9)]:.1f} ms")

    print(f"{len(times)} openings")
    line("capture", "panel-open → selection-ready (the core's capture)")
    line("handled", "selection-ready → selection in the input (page script)")
    line("painted", "panel-open → first paint with the selection")


if __name__ == "__main__":
    main()
