# SPDX-License-Identifier: GPL-3.0-or-later
"""Saves screenshots of every step of the real first-run wizard, light and dark, with a fake
local runtime on 127.0.0.1 listing one model.

    QUILLET_BUILD=build e2e/session.sh python3 e2e/wizard/screenshots.py [folder]

The pictures go to the folder (default /tmp/quillet-wizard-app-shots).
"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import Quillet, eventually, run  # noqa: E402
from test_wizard import HELPERS, WIZARD_TITLE, FakeLocalRuntime  # noqa: E402

STEPS = ["Welcome to Quillet", "Connect a model", "Pick a default template", "Grant access", "Try it now"]


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else "/tmp/quillet-wizard-app-shots")
    folder.mkdir(parents=True, exist_ok=True)
    runtime = FakeLocalRuntime()
    try:
        for theme in ("light", "dark"):
            shoot_steps(folder, theme)
    finally:
        runtime.stop()


def shoot_steps(folder, theme):
    quillet = Quillet({"theme": theme, "wizardCompleted": False})
    try:
        window = eventually(lambda: run("xdotool", "search", "--name", f"^{WIZARD_TITLE}$").split())[0]
        # A view's first paint in software rendering can take seconds on a busy machine.
        time.sleep(8)
        for index, heading in enumerate(STEPS):
            if index:
                quillet.script(HELPERS + "button('Continue').click(); return true", window=WIZARD_TITLE)
            eventually(lambda: quillet.script(HELPERS + "return text('.step h1')", window=WIZARD_TITLE) == heading,
                       what=heading)
            if heading == "Connect a model":
                quillet.script(HELPERS + "button('💻').click(); return true", window=WIZARD_TITLE)
            time.sleep(2)
            path = folder / f"{index + 1}-{theme}.png"
            run("import", "-silent", "-window", window, str(path))
            print(path)
    finally:
        quillet.stop()


if __name__ == "__main__":
    main()
