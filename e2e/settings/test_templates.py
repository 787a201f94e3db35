# SPDX-License-Identifier: GPL-3.0-or-later
"""Custom templates made in the real settings window and used from the real panel: the settings
window is opened from the tray menu and filled in through its accessible tree and the keyboard,
as a user (or a screen reader) would;
the panel then runs the new template over a target application and pastes the result back.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/settings --pattern 'test_*.py'
"""

import json
import os
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests"))
sys.path.insert(0, str(HERE.parent / "panel"))

import test_panel_loop as panel_loop  # noqa: E402
from accessible import Window  # noqa: E402
from harness import APP_ID, SETTINGS_TITLE, Quillet, Target, active_window, eventually, press  # noqa: E402


def stored_config():
    path = Path(os.environ["XDG_CONFIG_HOME"]) / APP_ID / "config.json"
    return json.loads(path.read_text())


class CustomTemplatesTest(unittest.TestCase):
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

    def open_templates(self):
        self.quillet.open_settings()
        settings = Window(self.quillet.process.pid, SETTINGS_TITLE)
        settings.press("push button", "Templates")
        settings.find("heading", "Custom templates")
        return settings

    def save_new_template(self, settings, name, fill):
        settings.press("push button", "New template")
        settings.type_into("entry", "Name", name)
        fill(settings)
        settings.press("push button", "Save")
        settings.gone("dialog", "New template")

    def give_slot(self, settings, name, template_id, slot):
        settings.choose(f"Keyboard shortcut for {name}", f"Ctrl+{slot}")
        eventually(lambda: stored_config().get("templateHotkeys", {}).get(slot) == template_id,
                   what=f"Ctrl+{slot} stored for {template_id}")

    def run_slot_over_target(self, slot):
        """Selects the target's text, opens the panel, picks the slot's template and runs it."""
        text = self.target.text()
        self.target.select(0, len(text))
        self.target.focus()
        gen = self.quillet.summon()
        try:
            self.quillet.event("quillet://selection-ready", gen)
        except AssertionError:
            print("events:", self.quillet.events(), "stderr:", self.quillet.stderr_text())
            raise
        eventually(lambda: self.quillet.script("return document.querySelector('textarea.input').value") == text,
                   what="the selection in the panel")
        eventually(lambda: active_window() == self.quillet.panel_window(), what="the panel to have the keyboard")
        press(f"ctrl+{slot}")
        press("Return")

    def test_a_simple_template_made_in_settings_runs_from_its_shortcut_and_pastes_back(self):
        self.server = panel_loop.FakeModelServer(["HELLO ", "BRAVE NEW WORLD"])
        self.server.release()
        self.quillet = Quillet({
            "autoPasteBack": True,
            "primary": {"provider": "openai-compat", "model": "fake-model"},
            "providerConfigs": {"openai-compat": {"baseUrl": self.server.url}},
        })
        settings = self.open_templates()
        self.save_new_template(settings, "Shouty",
                               lambda s: s.type_into("entry", "Instructions", "Answer in capital letters."))
        self.give_slot(settings, "Shouty", "shouty", "3")
        saved = stored_config()["customTemplates"]
        self.assertEqual([(t["id"], t["name"], t["system"]) for t in saved],
                         [("shouty", "Shouty", "Answer in capital letters.")])

        self.run_slot_over_target("3")
        eventually(lambda: self.target.text() == "HELLO BRAVE NEW WORLD", what="the result pasted into the target")
        request = self.server.requests[0]["body"]
        self.assertIn("Answer in capital letters.", request["messages"][0]["content"])
        self.assertEqual(request["messages"][1]["content"], "hello brave new world")

    def test_a_pipeline_made_in_settings_asks_for_consent_in_the_panel_and_runs_once(self):
        self.quillet = Quillet({"autoPasteBack": True})
        settings = self.open_templates()

        def command_step(s):
            s.press("radio button", "Pipeline")
            s.press("push button", "Remove step 1")
            s.press("push button", "+ Command")
            s.type_into("entry", "Command for step 1", "tr a-z A-Z")

        self.save_new_template(settings, "Upper", command_step)
        self.give_slot(settings, "Upper", "upper", "3")
        self.assertEqual(stored_config()["customTemplates"][0]["steps"], [{"type": "command", "command": "tr a-z A-Z"}])

        self.run_slot_over_target("3")
        consent = "[role=alertdialog][aria-label='Review before running Upper']"
        eventually(lambda: self.quillet.script(f"return !!document.querySelector(\"{consent}\")"),
                   what="the consent sheet in the panel")
        self.assertEqual(self.target.text(), "hello brave new world", "nothing runs before consent")
        self.quillet.script(f"""
            const button = [...document.querySelectorAll("{consent} button")].find((b) => b.textContent.trim() === 'Run once');
            button.click();
            return true;""")
        try:
            eventually(lambda: self.target.text() == "HELLO BRAVE NEW WORLD", what="the command's output pasted back")
        except AssertionError:
            print("panel shows:", self.quillet.script("return document.querySelector('main.sheet')?.innerText"))
            raise
        self.assertEqual(stored_config().get("approvedPipelines", []), [], "Run once approves nothing for later")


if __name__ == "__main__":
    unittest.main()
