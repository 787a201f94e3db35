# SPDX-License-Identifier: GPL-3.0-or-later
"""Saves screenshots of every step of the real first-run wizard, light and dark, with a fake
local runtime on 127.0.0.1 listing one model.

    QUILLET_BUILD=build e2e/session.sh python3 e2e/wizard/screenshots.py [folder]

The pictures go to the folder (default /tmp/quillet-wizard-app-shots).
"""

import json
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from fake_models import FakeModelServer  # noqa: E402
from harness import Quillet, eventually, run  # noqa: E402
from test_wizard import HELPERS, WIZARD_TITLE, fake_local_runtime  # noqa: E402

STEPS = ["Welcome to Quillet", "Connect a model", "Pick a default template", "Grant access", "Try it now"]


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else "/tmp/quillet-wizard-app-shots")
    folder.mkdir(parents=True, exist_ok=True)
    runtime = fake_local_runtime()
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
                shoot_cloud_path(quillet, window, folder / f"{index + 1}-cloud-{theme}.png")
                quillet.script(HELPERS + "button('💻').click(); return true", window=WIZARD_TITLE)
            time.sleep(2)
            path = folder / f"{index + 1}-{theme}.png"
            run("import", "-silent", "-window", window, str(path))
            print(path)
    finally:
        quillet.stop()


def shoot_cloud_path(quillet, window, path):
    """The model step's own-key path against a keyless compatible server: its models listed."""
    server = FakeModelServer("openai", models=("llama-3.1-8b-instruct", "qwen2.5-7b-instruct", "mistral-small-24b"))
    try:
        wizard = lambda body: quillet.script(HELPERS + body, window=WIZARD_TITLE)  # noqa: E731
        wizard("button('☁️').click(); return true")
        wizard("button('OpenAI Compatible').click(); return true")
        eventually(lambda: wizard("return !!document.querySelector('#wizard-base-url')"))
        wizard(f"fill('#wizard-base-url', {json.dumps(server.url + '/v1')}); return true")
        eventually(lambda: not wizard("return button('Connect').disabled"))
        wizard("button('Connect').click(); return true")
        eventually(lambda: wizard("return options().length") == 3)
        wizard("document.querySelector('#wizard-model').scrollIntoView({block: 'center'}); return true")
        time.sleep(2)
        run("import", "-silent", "-window", window, str(path))
        print(path)
        wizard("button('☁️').click(); return true")
    finally:
        server.stop()


if __name__ == "__main__":
    main()
