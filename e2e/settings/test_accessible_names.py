# SPDX-License-Identifier: GPL-3.0-or-later
"""The settings window as a screen reader meets it: every control of every section has a name,
and the model slots' buttons say which slot they act on; and as a keyboard meets it: Tab goes
round the sidebar and the section's controls in the order they are laid out.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/settings --pattern 'test_accessible_names.py'
"""

import sys
import unittest
from collections import Counter
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from accessible import FOCUS_ON_SHOW, Atspi, Window, from_stop  # noqa: E402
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

SIDEBAR = [("push button", section) for section in SECTIONS]
BUILT_IN = ["Fix", "Formal", "Dev-speak", "Diplomatic", "Concise", "Expand", "Translate", "Kawaii", "Ancient tone",
            "Corporate jargon", "Emojicrypt", "SHOUT"]


def template_row(name, default=False, custom=False):
    """A template row's controls, left to right."""
    row = [("combo box", f"Keyboard shortcut for {name}"), ("toggle button", f"Pin {name} to the top of the picker"),
           ("toggle button", f"Hide {name} from the picker"),
           ("toggle button", f"{name} is the default" if default else f"Make {name} the default")]
    if custom:
        row += [("push button", f"{action} {name}") for action in ("Duplicate", "Export", "Edit", "Delete")]
    return row


# Each section's Tab stops after the sidebar's: down the section, each row's controls from the left.
TAB_ORDER = {
    "General": [("push button", "Global hotkey Control+Shift+Space, activate to change"),
                ("combo box", "Prefill panel from"), ("push button", "Test now"), ("radio button", "Compose"),
                ("toggle button", "Launch at login"), ("toggle button", "Paste result back automatically"),
                ("push button", "Clear history")],
    "Templates": [stop for name in BUILT_IN for stop in template_row(name, default=name == "Fix")]
    + [("push button", "Import"), ("push button", "New template")] + template_row("Blunt", custom=True),
    "Model": [("push button", f"{action} {slot} model") for slot in ("primary", "fallback") for action in ("Test", "Change")]
    + [("toggle button", provider) for provider in (
        "OpenAI", "Anthropic", "Gemini (Google)", "DeepSeek", "Kimi (Moonshot)", "Qwen (Alibaba)", "GLM (Zhipu)",
        "MiniMax", "OpenRouter", "Ollama (Local) Local", "LM Studio (Local) Local", "OpenAI Compatible",
        "Anthropic Compatible")]
    + [("entry", "Global prompt")],
    "Appearance": [("radio button", "Auto"), ("radio button", "Blue pencil"), ("slider", "Panel translucency")],
    "Updates": [("toggle button", "Automatically check for updates"), ("push button", "Check for updates")],
    "About": [("push button", "View source on GitHub")],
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

    def test_tab_goes_round_each_section_in_the_order_it_is_laid_out(self):
        self.quillet.open_settings()
        settings = Window(self.quillet.process.pid, SETTINGS_TITLE)
        seen, expected = {}, {}
        for section, heading in SECTIONS.items():
            settings.press("push button", section)
            settings.find("heading", heading)
            stops = settings.tab_cycle("Tab", lambda: self.quillet.script(FOCUS_ON_SHOW, window=SETTINGS_TITLE))
            seen[section] = {"order": from_stop(stops, SIDEBAR[0]), "hidden": [stop for stop in stops if stop[2]],
                             "unreached": settings.unreached_controls(stops)}
            expected[section] = {"order": SIDEBAR + TAB_ORDER[section], "hidden": [], "unreached": []}
        self.maxDiff = None
        self.assertEqual(seen, expected)


    def test_the_template_editor_names_its_controls_and_keeps_tab_inside(self):
        self.quillet.open_settings()
        settings = Window(self.quillet.process.pid, SETTINGS_TITLE)
        settings.press("push button", "Templates")
        settings.press("push button", "New template")
        editor = settings.within("dialog", "New template")
        seen = {}
        for kind in ("Simple", "Pipeline"):
            editor.press("radio button", kind)
            eventually(lambda: editor.find("radio button", kind).get_state_set().contains(Atspi.StateType.CHECKED),
                       what=f"{kind} chosen")
            controls = editor.controls()
            stops = editor.tab_cycle("Tab", lambda: self.quillet.script(FOCUS_ON_SHOW, window=SETTINGS_TITLE))
            inside = {(role, name) for role, name, _ in controls}
            seen[kind] = {"unnamed": [f"{role} in {path}" for role, name, path in controls if not name],
                          "outside the editor": [stop[:2] for stop in stops if stop[:2] not in inside],
                          "hidden": [stop for stop in stops if stop[2]],
                          "unreached": editor.unreached_controls(stops)}
        self.maxDiff = None
        self.assertEqual(seen, {kind: {"unnamed": [], "outside the editor": [], "hidden": [], "unreached": []}
                                for kind in ("Simple", "Pipeline")})


if __name__ == "__main__":
    unittest.main()
