# SPDX-License-Identifier: GPL-3.0-or-later
"""Saves screenshots of the real panel in each phase (idle, streaming, done, error), as the
desktop shows it over a target application:

    QUILLET_BUILD=build QUILLET_COMPOSITOR=1 e2e/session.sh python3 e2e/panel/screenshots.py [folder] [theme]

The pictures go to the folder (default /tmp/quillet-panel-app-shots); theme is light or dark
(default: the configuration's own). A local fake model server
stands in for the model; nothing leaves the machine.
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import Quillet, Target, active_window, eventually, geometry, press  # noqa: E402
from shots import output_folder, shoot_screen  # noqa: E402
from test_panel_loop import FakeModelServer  # noqa: E402

MARGIN = 24


def shoot(quillet, folder, name):
    """The screen around the panel, composited as the user sees it."""
    quillet.script("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return true")
    x, y, width, height, _ = geometry(quillet.panel_window())
    shoot_screen(folder / f"{name}.png", x - MARGIN, y - MARGIN, width + 2 * MARGIN, height + 2 * MARGIN)


def page(quillet, expression):
    return quillet.script(f"return {expression}")


def main():
    folder = output_folder("/tmp/quillet-panel-app-shots")
    server = FakeModelServer(["The quarterly numbers are looking good. ", "Let’s circle back after the off-site."])
    target = Target("teh quarterly numbers is looking good, lets circle back after the offsite")
    theme = {"theme": sys.argv[2]} if len(sys.argv) > 2 else {}
    quillet = Quillet({
        "primary": {"provider": "openai-compat", "model": "fake-model"},
        "providerConfigs": {"openai-compat": {"baseUrl": server.url}},
        **theme,
    })
    try:
        text = target.text()
        target.select(0, len(text))
        target.focus()
        quillet.summon()
        eventually(lambda: page(quillet, "document.querySelector('textarea.input').value") == text)
        eventually(lambda: active_window() == quillet.panel_window())
        shoot(quillet, folder, "idle")

        press("Return")
        eventually(lambda: page(quillet, "document.querySelector('.result .text')?.textContent"))
        shoot(quillet, folder, "streaming")

        server.release()
        eventually(lambda: page(quillet, "document.querySelector('.footer .copied') !== null"))
        shoot(quillet, folder, "done")

        server.stop()  # the next request finds nobody listening
        press("ctrl+r")
        eventually(lambda: page(quillet, "document.querySelector('.error .message') !== null"))
        shoot(quillet, folder, "error")
    finally:
        quillet.stop()
        target.quit()
        server.stop()


if __name__ == "__main__":
    main()
