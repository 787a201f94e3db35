# SPDX-License-Identifier: GPL-3.0-or-later
"""Saves screenshots of every section of the real settings window, light and dark.

    QUILLET_BUILD=build e2e/session.sh python3 e2e/settings/screenshots.py [folder]

The pictures go to the folder (default /tmp/quillet-settings-app-shots).
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import SETTINGS_TITLE, Quillet, eventually  # noqa: E402
from shots import THEMES, output_folder, shoot_window, wait_first_paint, window_named  # noqa: E402

SECTIONS = ["General", "Templates", "Model", "Appearance", "Updates", "About"]


def main():
    folder = output_folder("/tmp/quillet-settings-app-shots")
    for theme in THEMES:
        quillet = Quillet({"theme": theme})
        try:
            quillet.open_settings()
            window = window_named(SETTINGS_TITLE)
            wait_first_paint()
            for index, section in enumerate(SECTIONS):
                quillet.script(f"""document.querySelectorAll('nav button')[{index}].click();
                    return true""", window=SETTINGS_TITLE)
                shoot_window(window, folder / f"{section.lower()}-{theme}.png")
            # The template editor, its advanced part open.
            quillet.script("document.querySelectorAll('nav button')[1].click(); return true", window=SETTINGS_TITLE)
            for step in ("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'New template')",
                         "document.querySelector('button.disclosure')"):
                eventually(lambda: quillet.script(f"const b = {step}; b?.click(); return !!b", window=SETTINGS_TITLE),
                           what=step)
            shoot_window(window, folder / f"template-editor-{theme}.png")
        finally:
            quillet.stop()


if __name__ == "__main__":
    main()
