# SPDX-License-Identifier: GPL-3.0-or-later
"""The settings window in the real app: opened from the tray, the hotkey recorder against the
desktop's real key grabs, launch at login through the autostart entry, a write on close, and
the chosen look reaching the panel.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/settings --pattern 'test_*.py'
"""

import json
import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import APP_ID, SETTINGS_TITLE, Quillet, Target, active_window, eventually, press, run  # noqa: E402

CONFIG = Path(os.environ.get("XDG_CONFIG_HOME", "/nonexistent")) / APP_ID / "config.json"
AUTOSTART = Path(os.environ.get("XDG_CONFIG_HOME", "/nonexistent")) / "autostart" / f"{APP_ID}.desktop"
# Ctrl+Alt+J, held by a second target as another application's global shortcut would be
# (evdev scancode 36 + 8; Control is 4 and Mod1 is 8 in the X modifier mask).
TAKEN_GRAB = "44 12"
# Ctrl+Shift+Space: Space is scancode 57 + 8; Shift is 1 in the mask.
DEFAULT_GRAB = "65 5"


def stored():
    """config.json with the defaults of the keys this test reads filled in."""
    defaults = {"hotkey": "Control+Shift+Space", "launchAtLogin": False, "glassIntensity": 0.7}
    return {**defaults, **json.loads(CONFIG.read_text())}


def settings_windows():
    try:
        return run("xdotool", "search", "--all", "--name", f"^{SETTINGS_TITLE}$").split()
    except subprocess.CalledProcessError:
        return []


class SettingsWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.target = Target("settings e2e")
        cls.quillet = Quillet({"theme": "light", "accent": "blue-pencil"})

    @classmethod
    def tearDownClass(cls):
        cls.quillet.stop()
        cls.target.quit()

    def setUp(self):
        self.quillet.open_settings()
        self.window = eventually(settings_windows, what="the settings window")[0]
        eventually(lambda: active_window() == int(self.window), what="the settings window to have the keyboard")

    def tearDown(self):
        for window in settings_windows():
            subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
            press("alt+F4")
        eventually(lambda: not settings_windows(), what="the settings window to close")

    def page(self, body):
        return self.quillet.script(body, window=SETTINGS_TITLE)

    def record(self, keys):
        """Starts the recorder with a click in the page, then presses `keys` on the real keyboard."""
        self.page("document.querySelector('button.hotkey').click(); return true")
        eventually(lambda: self.page("return document.querySelector('button.hotkey').getAttribute('aria-label')")
                   == "Press a key combination", what="the recorder to listen")
        press(keys)

    def record_in_page(self, key, code, *, ctrl=False, alt=False):
        self.page("document.querySelector('button.hotkey').click(); return true")
        self.page(f"""document.querySelector('button.hotkey').dispatchEvent(new KeyboardEvent('keydown',
            {{ key: {json.dumps(key)}, code: {json.dumps(code)}, ctrlKey: {json.dumps(ctrl)}, altKey: {json.dumps(alt)},
               bubbles: true, cancelable: true }})); return true""")

    def recorded(self, accelerator):
        eventually(lambda: self.page("return document.querySelector('button.hotkey').getAttribute('aria-label')")
                   == f"Global hotkey {accelerator}, activate to change", what=f"the recorder to show {accelerator}")

    def panel_opens_with(self, keys):
        self.target.focus()
        self.quillet.summon(keys)
        self.quillet.hide_panel()

    def test_reopening_focuses_the_one_window(self):
        self.target.focus()
        self.quillet.tray_click("Settings\u2026")
        eventually(lambda: active_window() == int(self.window), what="the settings window to come to the front")
        self.assertEqual(settings_windows(), [self.window])
        geometry = run("xdotool", "getwindowgeometry", self.window)
        size = [int(n) for n in geometry.split("Geometry: ")[1].split("x")]
        self.assertGreaterEqual(size[0], 760)
        self.assertGreaterEqual(size[1], 560)

    def test_recorder_takes_the_current_hotkey_then_a_new_one(self):
        self.record("ctrl+shift+space")
        self.recorded("Control+Shift+Space")
        self.assertFalse(self.quillet.panel_visible(), "the current hotkey opened the panel instead of being recorded")

        self.record("super+shift+k")
        self.recorded("Shift+Super+KeyK")
        self.record("ctrl+alt+k")
        self.recorded("Control+Alt+KeyK")
        eventually(lambda: stored()["hotkey"] == "Control+Alt+KeyK", what="the new hotkey in config.json")

        self.panel_opens_with("ctrl+alt+k")
        # Quillet let go of the old combination: another application can take it now.
        holder = Target("holder", title="Shortcut Holder")
        try:
            self.assertEqual(holder.command("grab-key " + DEFAULT_GRAB), {"ok": True})
        finally:
            holder.quit()

        self.setUp()
        self.record("ctrl+shift+space")
        self.recorded("Control+Shift+Space")
        self.panel_opens_with("ctrl+shift+space")

    def test_a_combination_held_elsewhere_is_refused_and_the_old_one_kept(self):
        holder = Target("holder", title="Shortcut Holder")
        try:
            self.assertEqual(holder.command("grab-key " + TAKEN_GRAB), {"ok": True})
            self.setUp()
            before = stored()["hotkey"]
            # On X11 the holder's grab takes the real key press before any window sees it, so the
            # press reaches the recorder as the page's own key event; registering it is real.
            self.record_in_page("j", "KeyJ", ctrl=True, alt=True)
            eventually(lambda: self.page("return document.querySelector('[role=alert]')?.textContent")
                       == "That combination is already in use.", what="the in-use message")
            self.recorded(before)
            self.assertEqual(stored()["hotkey"], before)
            self.assertEqual(before, "Control+Shift+Space")
            self.panel_opens_with("ctrl+shift+space")
        finally:
            holder.quit()

    def test_launch_at_login_writes_and_removes_the_autostart_entry(self):
        switch = "document.querySelector('[role=switch][aria-label=\"Launch at login\"]')"
        self.assertFalse(AUTOSTART.exists())
        self.page(f"{switch}.click(); return true")
        eventually(AUTOSTART.exists, what="the autostart entry")
        eventually(lambda: stored()["launchAtLogin"] is True, what="launchAtLogin in config.json")
        self.assertIn("Exec=", AUTOSTART.read_text())
        self.page(f"{switch}.click(); return true")
        eventually(lambda: not AUTOSTART.exists(), what="the autostart entry to go")
        eventually(lambda: stored()["launchAtLogin"] is False, what="launchAtLogin off in config.json")

    def test_a_slider_moved_just_before_closing_is_saved(self):
        self.page("""document.querySelectorAll('nav button')[3].click();
                     await new Promise((r) => setTimeout(r, 50));
                     const slider = document.querySelector('input[type=range]');
                     slider.value = '0.85';
                     slider.dispatchEvent(new Event('input', { bubbles: true }));
                     return true""")
        press("alt+F4")
        eventually(lambda: not settings_windows(), what="the settings window to close")
        eventually(lambda: stored()["glassIntensity"] == 0.85, what="the slider's value in config.json")

    def test_theme_and_accent_show_in_the_panel(self):
        self.page("""document.querySelectorAll('nav button')[3].click();
                     await new Promise((r) => setTimeout(r, 50));
                     document.querySelector('[role=radiogroup][aria-label=Theme] [role=radio]:nth-child(3)').click();
                     document.querySelector('[role=radio][aria-label=Verdigris]').click();
                     return true""")
        eventually(lambda: (stored()["theme"], stored()["accent"]) == ("dark", "verdigris"), what="the look in config.json")
        self.target.focus()
        self.quillet.summon()
        look = self.quillet.script("""const sheet = document.querySelector('main.sheet');
            return [sheet.classList.contains('dark'), getComputedStyle(sheet).getPropertyValue('--accent').trim()]""")
        self.quillet.hide_panel()
        self.assertEqual(look, [True, "#6bb08a"])


if __name__ == "__main__":
    unittest.main()
