# SPDX-License-Identifier: GPL-3.0-or-later
"""Saves screenshots of every step of the real first-run wizard, light and dark, with a fake
local runtime on 127.0.0.1 listing one model.

    QUILLET_BUILD=build e2e/session.sh python3 e2e/wizard/screenshots.py [folder]

The pictures go to the folder (default /tmp/quillet-wizard-app-shots).
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import Quillet, eventually  # noqa: E402
from shots import THEMES, output_folder, shoot_window, wait_first_paint, window_named  # noqa: E402
from test_wizard import HELPERS, WIZARD_TITLE, FakeLocalRuntime  # noqa: E402

STEPS = ["Welcome to Quillet", "Connect a model", "Pick a default template", "Selection and paste-back", "Try it now"]


def main():
    folder = output_folder("/tmp/quillet-wizard-app-shots")
    runtime = FakeLocalRuntime()
    try:
        for theme in THEMES:
            shoot_steps(folder, theme)
    finally:
        runtime.stop()


def shoot_steps(folder, theme):
    quillet = Quillet({"theme": theme, "wizardCompleted": False})
    try:
        window = window_named(WIZARD_TITLE)
        wait_first_paint()
        for index, heading in enumerate(STEPS):
            if index:
                quillet.script(HELPERS + "button('Continue').click(); return true", window=WIZARD_TITLE)
            eventually(lambda: quillet.script(HELPERS + "return text('.step h1')", window=WIZARD_TITLE) == heading,
                       what=heading)
            if heading == "Connect a model":
                quillet.script(HELPERS + "button('💻').click(); return true", window=WIZARD_TITLE)
            shoot_window(window, folder / f"{index + 1}-{theme}.png")
    finally:
        quillet.stop()


if __name__ == "__main__":
    main()
