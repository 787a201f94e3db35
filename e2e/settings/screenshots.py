# SPDX-License-Identifier: GPL-3.0-or-later
"""Saves screenshots of every section of the real settings window, light and dark.

    QUILLET_BUILD=build e2e/session.sh python3 e2e/settings/screenshots.py [folder]

The pictures go to the folder (default /tmp/quillet-settings-app-shots).
"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import SETTINGS_TITLE, Quillet, eventually, run  # noqa: E402

SECTIONS = ["General", "Templates", "Model", "Appearance", "Updates", "About"]


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else "/tmp/quillet-settings-app-shots")
    folder.mkdir(parents=True, exist_ok=True)
    for theme in ("light", "dark"):
        quillet = Quillet({"theme": theme})
        try:
            quillet.open_settings()
            window = eventually(lambda: run("xdotool", "search", "--name", f"^{SETTINGS_TITLE}$").split())[0]
            # A view's first paint in software rendering can take seconds on a busy machine.
            time.sleep(10)
            for index, section in enumerate(SECTIONS):
                quillet.script(f"""document.querySelectorAll('nav button')[{index}].click();
                    return true""", window=SETTINGS_TITLE)
                time.sleep(2)
                path = folder / f"{section.lower()}-{theme}.png"
                run("import", "-silent", "-window", window, str(path))
                print(path)
        finally:
            quillet.stop()


if __name__ == "__main__":
    main()
