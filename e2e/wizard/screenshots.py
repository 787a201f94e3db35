# SPDX-License-Identifier: GPL-3.0-or-later
"""Saves screenshots of every step of the real first-run wizard, light and dark, with a fake
local runtime on 127.0.0.1 listing one model.

    QUILLET_BUILD=build e2e/session.sh python3 e2e/wizard/screenshots.py [folder]

The pictures go to the folder (default /tmp/quillet-wizard-app-shots).
"""

import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from fake_models import FakeModelServer  # noqa: E402
from harness import Quillet, eventually  # noqa: E402
from shots import THEMES, output_folder, shoot_window, wait_first_paint, window_named  # noqa: E402
from test_wizard import HELPERS, WIZARD_TITLE, fake_local_runtime  # noqa: E402

STEPS = ["Welcome to Quillet", "Connect a model", "Pick a default template", "Selection and paste-back", "Try it now"]


def main():
    folder = output_folder("/tmp/quillet-wizard-app-shots")
    runtime = fake_local_runtime()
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
                shoot_cloud_path(quillet, window, folder / f"{index + 1}-cloud-{theme}.png")
                quillet.script(HELPERS + "button('💻').click(); return true", window=WIZARD_TITLE)
            shoot_window(window, folder / f"{index + 1}-{theme}.png")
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
        shoot_window(window, path)
        wizard("button('☁️').click(); return true")
    finally:
        server.stop()


if __name__ == "__main__":
    main()
