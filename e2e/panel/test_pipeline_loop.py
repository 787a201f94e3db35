# SPDX-License-Identifier: GPL-3.0-or-later
"""Pipelines through the real panel page: the consent sheet, command steps run by the core in
the user's shell, a model step before a command step, and the result pasted back.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/panel --pattern 'test_pipeline*.py'
"""

import json
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import Quillet, Target, active_window, eventually, press  # noqa: E402
from test_panel_loop import FakeModelServer  # noqa: E402

FOCUSED_BUTTON = "document.activeElement?.tagName === 'BUTTON' ? document.activeElement.textContent.trim() : null"

MODEL_THEN_COMMAND = {
    "id": "tidy-shout", "version": 1, "name": "Tidy then shout", "icon": "lucide:megaphone",
    "category": "custom", "kind": "pipeline", "author": "you",
    "steps": [
        {"type": "llm", "system": "Fix the spelling.", "user": "{{input}}"},
        {"type": "command", "command": "tr '[:lower:]' '[:upper:]'"},
    ],
}


class PipelineLoopTest(unittest.TestCase):
    def setUp(self):
        self.target = Target("hello brave new world")
        self.quillet = None
        self.server = None

    def tearDown(self):
        if self.quillet:
            self.quillet.stop()
        if self.server:
            self.server.stop()
        self.target.quit()

    def page(self, expression):
        return self.quillet.script(f"return {expression}")

    def summon_over(self, text):
        self.target.set_text(text)
        self.target.select(0, len(text))
        self.target.focus()
        gen = self.quillet.summon()
        self.assertEqual(self.quillet.event("quillet://selection-ready", gen)["selection"], text)
        eventually(lambda: self.page("document.querySelector('textarea.input').value") == text,
                   what="the selection in the panel's input")
        panel = self.quillet.panel_window()
        eventually(lambda: active_window() == panel, what="the panel to have the keyboard")

    def consent_with(self, key):
        """Return runs the template; the consent sheet comes up with "Run once" focused, and
        `key` on that button answers it."""
        press("Return")
        eventually(lambda: self.page(FOCUSED_BUTTON) == "Run once", what="the consent sheet with Run once focused")
        press(key)

    def result_text(self):
        return self.page("document.querySelector('.footer .copied') ? document.querySelector('.result .text').textContent : null")

    def test_shout_runs_its_command_after_consent_and_pastes_back(self):
        self.quillet = Quillet({"defaultTemplateId": "shout"})
        # Return and Space both answer a focused button; "Run once" asks again the next time.
        for key in ("Return", "space"):
            with self.subTest(key=key):
                self.summon_over("hello brave new world")
                self.consent_with(key)
                result = eventually(self.result_text, what="the command's output as the result")
                self.assertEqual(result, "HELLO BRAVE NEW WORLD")
                self.assertEqual(self.page("document.querySelector('textarea.input').value"), "hello brave new world")

                press("ctrl+Return")
                eventually(lambda: self.target.text() == "HELLO BRAVE NEW WORLD", what="the result pasted into the target")
                eventually(lambda: not self.quillet.panel_visible(), what="the panel to hide after pasting")
                history = json.loads(self.quillet.invoke("history_read")[1])
                self.assertEqual((history[0]["templateId"], history[0]["output"]), ("shout", "HELLO BRAVE NEW WORLD"))

    def test_a_model_step_feeds_a_command_step(self):
        self.server = FakeModelServer(["hello, brave ", "new world"])
        self.server.release()
        self.quillet = Quillet({
            "defaultTemplateId": "tidy-shout",
            "autoPasteBack": True,
            "customTemplates": [MODEL_THEN_COMMAND],
            "primary": {"provider": "openai-compat", "model": "fake-model"},
            "providerConfigs": {"openai-compat": {"baseUrl": self.server.url}},
        })
        self.summon_over("helo brave nwe world")
        self.consent_with("Return")
        eventually(lambda: self.target.text() == "HELLO, BRAVE NEW WORLD", what="the pipeline's result pasted back")
        request = self.server.requests[0]["body"]
        self.assertEqual(request["messages"][1]["content"], "helo brave nwe world")
        self.assertTrue(request["messages"][0]["content"].startswith("Fix the spelling."))


if __name__ == "__main__":
    unittest.main()
