# SPDX-License-Identifier: GPL-3.0-or-later
"""The command line: options, and second starts with or without arguments, against a running copy."""

import os
import subprocess
import unittest

from harness import BIN, PATIENCE, Quillet, eventually, run, viewable

SETTINGS_TITLE = "Quillet Settings"


def start(*args, env=None):
    return subprocess.run([str(BIN / "quillet"), *args], env=env, timeout=PATIENCE, capture_output=True, text=True)


def settings_windows():
    found = subprocess.run(["xdotool", "search", "--name", f"^{SETTINGS_TITLE}$"], capture_output=True, text=True)
    return [int(window) for window in found.stdout.split()]


def settings_shown():
    return any(viewable(window) for window in settings_windows())


class OptionsTest(unittest.TestCase):
    def test_version_and_help_print_and_exit_without_a_desktop(self):
        bare = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        version = start("--version", env=bare)
        self.assertEqual((version.returncode, version.stdout, version.stderr), (0, "Quillet 0.6.0\n", ""))
        for option in ("--help", "-h"):
            shown = start("--settings", option, env=bare)
            self.assertEqual((shown.returncode, shown.stderr), (0, ""))
            self.assertTrue(shown.stdout.startswith("Usage: quillet"), shown.stdout)
            self.assertIn("--settings", shown.stdout)


class SecondStartTest(unittest.TestCase):
    """The running copy was itself started with an argument."""

    @classmethod
    def setUpClass(cls):
        cls.quillet = Quillet(args=["--settings"])

    @classmethod
    def tearDownClass(cls):
        cls.quillet.stop()

    def setUp(self):
        if self.quillet.panel_visible():
            self.quillet.hide_panel()

    def assert_silent_success(self, result):
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_a_first_start_with_settings_opens_the_settings_window(self):
        eventually(settings_shown, what="the settings window")
        self.assertFalse(self.quillet.panel_visible())

    def test_any_arguments_show_the_running_copys_panel_silently(self):
        for args in (["notes.txt"], ["--unknown-option", "-x"], [], ["--", "--settings"]):
            with self.subTest(args=args):
                self.assert_silent_success(start(*args, env=self.quillet.env))
                eventually(self.quillet.panel_visible, what="the panel")
                self.quillet.hide_panel()
        self.assertNotIn("can not open files", self.quillet.stderr_text())

    def test_settings_opens_the_running_copys_settings_window_once(self):
        eventually(settings_windows, what="the settings window")
        for window in settings_windows():
            run("xdotool", "windowminimize", "--sync", str(window))
        self.assertFalse(settings_shown())
        self.assert_silent_success(start("--settings", env=self.quillet.env))
        eventually(settings_shown, what="the settings window again")
        self.assertEqual(len(settings_windows()), 1)
        self.assertFalse(self.quillet.panel_visible())


if __name__ == "__main__":
    unittest.main()
