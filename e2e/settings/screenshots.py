"""Saves screenshots of every section of the real settings window, light and dark.

    QUILLET_BUILD=build e2e/session.sh python3 e2e/settings/screenshots.py [folder]

The pictures go to the folder (default /tmp/quillet-settings-app-shots).
"""

import sys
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
            for index, section in enumerate(SECTIONS):
                quillet.script(f"""document.querySelectorAll('nav button')[{index}].click();
                    await new Promise((done) => setTimeout(done, 300));
                    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
                    return true""", window=SETTINGS_TITLE)
                path = folder / f"{section.lower()}-{theme}.png"
                run("import", "-silent", "-window", window, str(path))
                print(path)
        finally:
            quillet.stop()


if __name__ == "__main__":
    main()
