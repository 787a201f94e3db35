# SPDX-License-Identifier: GPL-3.0-or-later
"""The settings window as a screen reader meets it: every control of every section has a name,
and the model slots' buttons say which slot they act on.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/settings --pattern 'test_accessible_names.py'
"""

import sys
import unittest
from collections import Counter
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from accessible import Window  # noqa: E402
from harness import SETTINGS_TITLE, Quillet, eventually  # noqa: E402

# Each section by its button in the sidebar and the heading it opens with.
SECTIONS = {"General": "General", "Templates": "Templates", "Model": "Models", "Appearance": "Appearance",
            "Updates": "Updates", "About": "Quillet"}
CONFIG = {
    "primary": {"provider": "ollama", "model": "llama3.2:3b"},
    "fallback": {"provider": "openai", "model": "gpt-4o-mini"},
    "customTemplates": [{"id": "blunt", "version": 1, "name": "Blunt", "icon": "lucide:hammer", "category": "custom",
                         "kind": "llm", "system": "Say it plainly.", "user": "{{input}}", "author": "you"}],
}


class SettingsAccessibleNamesTest(unittest.TestCase):
    def setUp(self):
        self.quillet = Quillet(CONFIG)

    def tearDown(self):
        self.quillet.stop()

    def test_every_control_of_every_section_is_named(self):
        self.quillet.open_settings()
        settings = Window(self.quillet.process.pid, SETTINGS_TITLE)
        unnamed, seen = {}, {}
        for section, heading in SECTIONS.items():
            settings.press("push button", section)
            settings.find("heading", heading)
            controls = eventually(settings.controls, what=f"the controls of {section}")
            seen[section] = controls
            unnamed[section] = [f"{role} in {path}" for role, name, path in controls if not name]
        self.maxDiff = None
        self.assertEqual(unnamed, {section: [] for section in SECTIONS})
        # The walk really reached into the page: the sections' own controls are in it.
        names = {section: {(role, name) for role, name, _ in controls} for section, controls in seen.items()}
        self.assertIn(("radio button", "Compose"), names["General"])
        self.assertIn(("push button", "Test now"), names["General"])
        self.assertIn(("radio button", "Verdigris"), names["Appearance"])
        self.assertIn(("push button", "Check for updates"), names["Updates"])
        # Each slot's buttons say which slot they act on.
        model_buttons = Counter(name for role, name, _ in seen["Model"] if role == "push button")
        for name in ("Test primary model", "Test fallback model", "Change primary model", "Change fallback model"):
            self.assertEqual(model_buttons[name], 1, f"{name} among {sorted(model_buttons)}")


if __name__ == "__main__":
    unittest.main()
