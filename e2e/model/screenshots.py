# SPDX-License-Identifier: GPL-3.0-or-later
"""Saves screenshots of the real settings window's Model section, light and dark: a keyless
OpenAI-compatible server's pane with its models listed, a passed and a failed connection test,
a pane whose listing failed, and a slot picker.

    QUILLET_BUILD=build e2e/session.sh python3 e2e/model/screenshots.py [folder]

The pictures go to the folder (default /tmp/quillet-model-app-shots). A local fake model
server stands in for the provider; nothing leaves the machine.
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from fake_models import FakeModelServer  # noqa: E402
from harness import SETTINGS_TITLE, Quillet, eventually  # noqa: E402
from shots import THEMES, output_folder, shoot_window, window_named  # noqa: E402
from test_model_settings import HELPERS, free_port  # noqa: E402


def settings(quillet, body):
    return quillet.script(HELPERS + body, window=SETTINGS_TITLE)


def shoot(quillet, folder, name):
    settings(quillet, "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return true")
    shoot_window(window_named(SETTINGS_TITLE), folder / f"{name}.png", settle=0)


def main():
    folder = output_folder("/tmp/quillet-model-app-shots")
    server = FakeModelServer("openai", models=("llama-3.1-8b-instruct", "qwen2.5-7b-instruct", "mistral-small-24b"))
    base = f"{server.url}/v1"
    try:
        for theme in THEMES:
            quillet = Quillet({
                "theme": theme,
                "primary": {"provider": "openai-compat", "model": "qwen2.5-7b-instruct"},
                "fallback": {"provider": "lmstudio", "model": "qwen2.5-7b"},
                "providerConfigs": {"openai-compat": {"baseUrl": base},
                                    "lmstudio": {"baseUrl": f"http://127.0.0.1:{free_port()}", "model": "qwen2.5-7b"},
                                    "anthropic-compat": {"baseUrl": f"{server.url}/proxy"}},
                "globalPrompt": "Never use em dashes.",
            })
            try:
                quillet.open_settings()
                settings(quillet, "button('nav', 'Model').click(); return true")
                eventually(lambda: settings(quillet, "return !!document.querySelector('.card')"))
                settings(quillet, "button('.slot[data-slot=primary]', 'Test').click();"
                                  "button('.slot[data-slot=fallback]', 'Test').click(); return true")
                eventually(lambda: settings(quillet, "return document.querySelectorAll('.test-line').length === 2"))
                settings(quillet, "$('.card[data-provider=\"openai-compat\"]').click(); return true")
                eventually(lambda: settings(quillet, "return text('#provider-detail-heading') === 'OpenAI Compatible'"))
                eventually(lambda: settings(quillet, "return document.querySelectorAll('[role=option]').length === 3"))
                settings(quillet, "$('#provider-detail-heading').scrollIntoView(); return true")
                shoot(quillet, folder, f"pane-{theme}")
                settings(quillet, "$('.card[data-provider=\"anthropic-compat\"]').click(); return true")
                eventually(lambda: settings(quillet, "return !!document.querySelector('#provider-model-note-anthropic-compat')"))
                settings(quillet, "$('#provider-detail-heading').scrollIntoView(); return true")
                shoot(quillet, folder, f"pane-error-{theme}")
                settings(quillet, "$('.card[data-provider=\"anthropic-compat\"]').click();"
                                  "window.scrollTo(0, 0); document.querySelector('main, .content, body').scrollTop = 0;"
                                  "button('.slot[data-slot=fallback]', 'Change').click(); return true")
                shoot(quillet, folder, f"picker-{theme}")
            finally:
                quillet.stop()
    finally:
        server.stop()


if __name__ == "__main__":
    main()
