# SPDX-License-Identifier: GPL-3.0-or-later
"""The first-run wizard in the real app: a fresh configuration folder, a fake local runtime on
127.0.0.1 standing in for Ollama (or a keyless OpenAI-compatible server typed with /v1), the
hotkey pressed over the wizard's own sample sentence.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/wizard --pattern 'test_*.py'
"""

import json
import os
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from fake_models import FakeModelServer  # noqa: E402
from harness import APP_ID, Quillet, active_window, eventually, press, run  # noqa: E402

WIZARD_TITLE = "Welcome to Quillet"
LOCAL_MODEL = "fake-local:1b"
SAMPLE = "teh quick brown fox jump over lazy dog's"
ANSWER = "The quick brown fox jumps over the lazy dog."


OLLAMA_PORT = 11434


def fake_local_runtime():
    """Ollama on its usual port: its model list at /api/tags, chat answers streamed the OpenAI way."""
    return FakeModelServer("ollama", models=(LOCAL_MODEL,), answer=ANSWER, port=OLLAMA_PORT)


HELPERS = """
const button = (text) => {
  const found = [...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith(text));
  if (!found) throw new Error('no button ' + text);
  return found;
};
const text = (selector) => document.querySelector(selector)?.textContent.trim() ?? null;
const fill = (selector, value) => {
  const field = document.querySelector(selector);
  field.value = value;
  field.dispatchEvent(new Event('input', {bubbles: true}));
};
const options = () => [...document.querySelectorAll('[role=option]')].map((o) => o.textContent.trim());
"""


def window_ids(title):
    found = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], capture_output=True, text=True)
    return found.stdout.split()


class WizardTest(unittest.TestCase):
    def setUp(self):
        self.runtime = fake_local_runtime()
        self.config_path = Path(os.environ["XDG_CONFIG_HOME"]) / APP_ID / "config.json"
        self.quillet = Quillet(stored="fresh")

    def tearDown(self):
        self.quillet.stop()
        self.runtime.stop()

    def wizard(self, body):
        return self.quillet.script(HELPERS + body, window=WIZARD_TITLE)

    def wizard_value(self, expression):
        try:
            return self.wizard(f"return {expression}")
        except AssertionError:
            return None

    def heading(self):
        return self.wizard_value("text('.step h1')")

    def step_on(self, heading):
        self.wizard("button('Continue').click(); return true")
        eventually(lambda: self.heading() == heading, what=f"the step {heading!r}")

    def stored(self):
        return json.loads(self.config_path.read_text()) if self.config_path.exists() else {}

    def try_the_hotkey(self):
        """From the model step on: the next steps, then the hotkey over the sample sentence."""
        self.step_on("Pick a default template")
        self.step_on("Selection and paste-back")
        eventually(lambda: self.wizard_value("text('[data-testid=ax-status]')") == "Ready", what="Ready")

        self.step_on("Try it now")
        eventually(lambda: (self.wizard_value("text('[data-testid=try-status]')") or "").startswith("Select the sentence"),
                   what="the try-it line")
        self.assertEqual(" ".join(self.wizard_value("text('[data-testid=return-keys] p')").split()),
                         "In the panel, Enter runs the template and copies the result; "
                         "Ctrl+Enter then pastes it over your selection.")
        wizard_window = int(window_ids(WIZARD_TITLE)[0])
        subprocess.run(["xdotool", "windowactivate", "--sync", str(wizard_window)], check=False)
        eventually(lambda: active_window() == wizard_window, what="the wizard to be active")
        # A triple click on the sample selects the sentence, as a user would.
        x, y = self.wizard("const box = document.querySelector('[data-testid=sample]').getBoundingClientRect();"
                           "return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)]")
        run("xdotool", "mousemove", "--window", str(wizard_window), str(x), str(y),
            "click", "--repeat", "3", "--delay", "80", "1")
        eventually(lambda: (self.wizard_value("String(getSelection())") or "").strip() == SAMPLE, what="the sample selected")

        gen = self.quillet.summon()
        # A triple click takes the sentence's line break along, as it does everywhere.
        selection = self.quillet.event("quillet://selection-ready", gen)["selection"]
        self.assertEqual((selection or "").rstrip("\n"), SAMPLE, self.quillet.invoke("last_capture_diag")[1])
        panel = self.quillet.panel_window()
        eventually(lambda: active_window() == panel, what="the panel to have the keyboard")
        press("Return")
        eventually(lambda: self.wizard_value("text('[data-testid=try-status]')") == "You're set ✓",
                   what="the wizard to see the transform")

    def test_a_keyless_compatible_server_typed_with_v1_is_listed_tested_made_primary_and_transforms(self):
        server = FakeModelServer("openai", models=("served-a", "served-b"), answer=ANSWER)
        self.addCleanup(server.stop)
        base = f"{server.url}/v1"
        eventually(lambda: self.heading() == "Welcome to Quillet", what="the wizard at first start")
        self.step_on("Connect a model")
        self.wizard("button('☁️').click(); return true")
        self.wizard("button('OpenAI Compatible').click(); return true")
        eventually(lambda: self.wizard_value("!!document.querySelector('#wizard-base-url')"), what="the base URL field")
        self.assertTrue(self.wizard_value("button('Connect').disabled"))
        self.wizard(f"fill('#wizard-base-url', {json.dumps(base)}); return true")
        eventually(lambda: self.wizard_value("text('#wizard-base-hint')") == f"Calls {base}/chat/completions",
                   what="the address that will be called")
        self.wizard("button('Connect').click(); return true")
        eventually(lambda: self.wizard_value("options()") == ["served-a", "served-b"], what="the listed models")
        self.wizard("const o = [...document.querySelectorAll('[role=option]')].find((o) => o.textContent.trim() === 'served-b');"
                    "o.dispatchEvent(new MouseEvent('mousedown', {bubbles: true})); o.click(); return true")
        self.wizard("button('Test and use as primary').click(); return true")
        eventually(lambda: self.wizard_value("text('.result.ok')")
                   == "Connected — OpenAI Compatible · served-b is your primary model.", what="the connected line")
        eventually(lambda: self.stored().get("primary") == {"provider": "openai-compat", "model": "served-b"},
                   what="the primary model in config.json")
        self.assertEqual(self.stored()["providerConfigs"]["openai-compat"], {"model": "served-b", "baseUrl": base})

        self.try_the_hotkey()
        self.assertEqual([(r["method"], r["path"]) for r in server.requests],
                         [("GET", "/v1/models"), ("POST", "/v1/chat/completions"), ("POST", "/v1/chat/completions")])
        self.assertEqual({r["auth"] for r in server.requests}, {None})
        self.assertEqual(server.chats()[-1]["body"]["model"], "served-b")
        self.assertEqual(self.runtime.requests, [])

    def test_a_fresh_start_walks_to_a_first_transform_and_finish_is_remembered(self):
        eventually(lambda: self.heading() == "Welcome to Quillet", what="the wizard at first start")

        self.step_on("Connect a model")
        self.wizard("button('💻').click(); return true")
        eventually(lambda: self.wizard_value("!!document.querySelector('[data-runtime=ollama] .chip')"),
                   what="the local runtime's models")
        self.assertEqual(self.wizard_value("text('[data-runtime=ollama] .pill')"), "Running")
        self.assertEqual(self.wizard_value("text('[data-runtime=lmstudio] .pill')"), "Not detected")
        self.wizard(f"button({json.dumps(LOCAL_MODEL)}).click(); return true")
        eventually(lambda: self.stored().get("primary") == {"provider": "ollama", "model": LOCAL_MODEL},
                   what="the primary model in config.json")

        self.try_the_hotkey()
        self.assertEqual(self.runtime.chats()[-1]["body"]["model"], LOCAL_MODEL)

        self.wizard("button('Finish').click(); return true")
        eventually(lambda: not window_ids(WIZARD_TITLE), what="the wizard to close")
        self.assertIs(self.stored().get("wizardCompleted"), True)

        # A restart with what was stored opens nothing.
        self.quillet.stop()
        self.quillet = Quillet(stored="keep")
        time.sleep(1.0)
        self.assertEqual(window_ids(WIZARD_TITLE), [])


if __name__ == "__main__":
    unittest.main()
