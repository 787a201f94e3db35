# SPDX-License-Identifier: GPL-3.0-or-later
"""The panel, the global hotkey, selection capture and paste-back on an X11 desktop without a compositor."""

import json
import os
import subprocess
import time
import unittest
from pathlib import Path

from harness import (BIN, DEFAULT_HOTKEY, PATIENCE, Quillet, Target, active_window, eventually, geometry, pixel,
                     press, screen_size, viewable)
from local_http import LocalServer, QuietHandler

NO_VIBRANCY = "quillet: native panel vibrancy unavailable, keeping the CSS-only appearance: "
# Control+Alt+T, held by another application from the start: evdev T is 20, keycode 28;
# ControlMask 4 | Mod1Mask 8.
TAKEN_ACCELERATOR = "Control+Alt+KeyT"
TAKEN_KEYCODE_AND_MODIFIERS = "28 12"


class DesktopTest(unittest.TestCase):
    """One Quillet for the whole group; each test leaves the panel hidden."""

    @classmethod
    def setUpClass(cls):
        cls.target = Target()
        grabbed = cls.target.command("grab-key " + TAKEN_KEYCODE_AND_MODIFIERS)
        assert grabbed == {"ok": True}, grabbed
        cls.quillet = Quillet({"hotkey": TAKEN_ACCELERATOR})

    @classmethod
    def tearDownClass(cls):
        cls.quillet.stop()
        cls.target.quit()

    def tearDown(self):
        if self.quillet.panel_visible():
            self.quillet.hide_panel()

    def summon_from(self, target, start, end):
        target.select(start, end)
        target.focus()
        return self.quillet.summon()

    def test_startup_falls_back_to_the_default_when_the_configured_hotkey_is_taken(self):
        errors = self.quillet.stderr_text()
        self.assertIn(f'quillet: hotkey registration failed for "{TAKEN_ACCELERATOR}": ', errors)
        self.assertEqual(errors.count("quillet: hotkey registration failed"), 1)
        self.assertNotIn("no global hotkey registered", errors)
        self.assertEqual(errors.count(NO_VIBRANCY), 1, "the opaque-panel line, once")

    def test_hotkey_shows_the_panel_with_the_selection_read_through_accessibility_and_hides_it(self):
        self.target.set_text("hello brave new world")
        gen = self.summon_from(self.target, 6, 11)
        self.assertEqual(self.quillet.event("quillet://panel-open", gen),
                         {"capturePending": True, "gen": gen, "selection": None})
        self.assertEqual(self.quillet.event("quillet://selection-ready", gen),
                         {"axTrusted": True, "gen": gen, "selection": "brave"})
        status, diag = self.quillet.invoke("last_capture_diag")
        self.assertEqual(status, "ok")
        self.assertIn('"axResult":"found","fallbackAttempted":false,"fallbackResult":"notNeeded"', diag)

        panel = self.quillet.panel_window()
        width, height = screen_size()
        x, y, w, h, _ = geometry(panel)
        # Placed for its 72-pixel start; the page then fits the height to its content.
        self.assertEqual((x, y, w), ((width - 640) // 2, int(0.35 * height) - 36, 640))
        # The window takes the sheet's rounded outline, so its very corners show what is beneath;
        # inside the outline an opaque panel paints its own tint, never black.
        eventually(lambda: pixel(panel, 20, 20) != (0, 0, 0) and pixel(panel, 619, 36) != (0, 0, 0),
                   what="the opaque panel to paint its sheet")
        eventually(lambda: active_window() == panel, what="the panel to take the focus after the capture")

        events_before = len(self.quillet.events())
        press(DEFAULT_HOTKEY)
        eventually(lambda: not viewable(panel), what="the second press to hide the panel")
        time.sleep(0.3)
        self.assertEqual(len(self.quillet.events()), events_before, "hiding sends nothing and captures nothing")

    def test_holding_the_hotkey_opens_the_panel_once_and_captures_when_it_is_let_go(self):
        self.target.set_text("held hotkey")
        self.target.select(0, 4)
        self.target.focus()
        before = self.quillet.last_panel_gen()
        subprocess.run(["xdotool", "keydown", DEFAULT_HOTKEY], check=True)
        time.sleep(1.5)  # long enough for the keyboard's auto-repeat to start
        subprocess.run(["xdotool", "keyup", DEFAULT_HOTKEY], check=True)
        eventually(self.quillet.panel_visible, what="the panel")
        time.sleep(0.3)
        self.assertEqual(self.quillet.last_panel_gen(), before + 1)
        self.assertTrue(self.quillet.panel_visible())
        # Nothing can be read while the hotkey's key grab holds the focus: the capture waits.
        self.assertEqual(self.quillet.event("quillet://selection-ready", before + 1)["selection"], "held")

    def test_without_accessibility_the_selection_is_copied_and_the_clipboard_put_back_whole(self):
        self.target.command("own-clipboard the user's clipboard")
        silent = Target("alpha beta gamma", accessible=False, title="Silent Target")
        try:
            gen = self.summon_from(silent, 6, 10)
            self.assertEqual(self.quillet.event("quillet://selection-ready", gen),
                             {"axTrusted": True, "gen": gen, "selection": "beta"})
            _, diag = self.quillet.invoke("last_capture_diag")
            self.assertIn('"axResult":"error","fallbackAttempted":true,"fallbackResult":"success"', diag)
            clipboard = silent.read_clipboard()
            self.assertEqual(clipboard["text"], "the user's clipboard")
            self.assertEqual(clipboard["marker"], "marker:the user's clipboard", "every format comes back")
        finally:
            silent.quit()

    def test_a_late_answer_to_the_copy_keystroke_is_undone_though_the_user_types_in_the_panel(self):
        self.target.command("own-clipboard the user's clipboard")
        slow = Target("alpha beta gamma", accessible=False, title="Slow Target", args=("--copy-delay", "2500"))
        try:
            gen = self.summon_from(slow, 6, 10)
            eventually(lambda: active_window() == self.quillet.panel_window(), what="the panel to take the focus")
            press("x")  # presses in the panel are not presses in the application
            self.assertIsNone(self.quillet.event("quillet://selection-ready", gen)["selection"])
            eventually(lambda: slow.command("late-copies")["copies"] == 1, what="the late copy")
            eventually(lambda: slow.read_clipboard()["marker"] == "marker:the user's clipboard",
                       what="the user's clipboard back over the late copy")
        finally:
            slow.quit()

    def test_a_copy_the_user_makes_in_the_application_right_after_a_capture_stays(self):
        self.target.command("own-clipboard the user's clipboard")
        silent = Target("alpha beta gamma", accessible=False, title="Silent Target")
        try:
            gen = self.summon_from(silent, 6, 10)
            self.assertEqual(self.quillet.event("quillet://selection-ready", gen)["selection"], "beta")
            eventually(lambda: silent.read_clipboard()["text"] == "the user's clipboard", what="the clipboard put back")
            self.quillet.hide_panel()
            silent.select(0, 5)
            silent.focus()
            press("ctrl+c")
            eventually(lambda: silent.read_clipboard()["text"] == "alpha", what="the user's copy")
            time.sleep(1)  # a restore would follow the copy within milliseconds
            self.assertEqual(silent.read_clipboard()["text"], "alpha")
        finally:
            silent.quit()

    def test_modifiers_held_after_the_hotkey_do_not_change_the_copy_keystroke(self):
        silent = Target("alpha beta gamma", accessible=False, title="Silent Target")
        try:
            silent.select(11, 16)
            silent.focus()
            before = self.quillet.last_panel_gen()
            # The capture may start once the hotkey's key is up; the copy waits for Ctrl and Shift.
            subprocess.run(["xdotool", "keydown", DEFAULT_HOTKEY, "keyup", "space", "sleep", "0.15",
                            "keyup", "ctrl+shift"], check=True)
            gen = eventually(lambda: self.quillet.last_panel_gen() > before and self.quillet.last_panel_gen(),
                             what="panel-open")
            self.assertEqual(self.quillet.event("quillet://selection-ready", gen)["selection"], "gamma")
        finally:
            silent.quit()

    def test_a_slow_capture_that_finds_nothing_still_ends_the_panels_wait(self):
        silent = Target("nothing selected here", accessible=False, title="Silent Target")
        try:
            gen = self.summon_from(silent, 3, 3)
            self.assertEqual(self.quillet.event("quillet://selection-ready", gen),
                             {"axTrusted": True, "gen": gen, "selection": None})
            _, diag = self.quillet.invoke("last_capture_diag")
            self.assertEqual(json.loads(diag)["fallbackResult"], "noChange")
            self.assertGreater(json.loads(diag)["durationMs"], 400, "longer than the panel used to wait")
            eventually(lambda: self.quillet.script("return document.querySelector('textarea.input').placeholder")
                       != "Capturing selection…", what="the panel to stop waiting for the capture")
        finally:
            silent.quit()

    def test_terminal_emulators_get_control_shift_c_and_control_shift_v(self):
        terminal = Target("ls -l /tmp", accessible=False, args=("--class", "xfce4-terminal", "--terminal"),
                          title="Terminal Target")
        try:
            gen = self.summon_from(terminal, 6, 10)
            self.assertEqual(self.quillet.event("quillet://selection-ready", gen)["selection"], "/tmp")
            self.assertEqual(self.quillet.invoke("paste_back", {"text": "/var"}), ("ok", None))
            # Terminals paste at their cursor; the text arriving shows Ctrl+Shift+V got there.
            eventually(lambda: "/var" in terminal.text(), what="the paste in the terminal")
        finally:
            terminal.quit()

    def test_paste_back_replaces_the_selection_in_the_application_it_came_from(self):
        self.target.set_text("hello brave new world")
        gen = self.summon_from(self.target, 6, 11)
        self.quillet.event("quillet://selection-ready", gen)
        self.assertEqual(self.quillet.invoke("paste_back", {"text": "bold"}), ("ok", None))
        eventually(lambda: self.target.text() == "hello bold new world", what="the pasted text")
        self.assertFalse(self.quillet.panel_visible())
        self.assertEqual(self.target.read_clipboard()["text"], "bold", "the clipboard keeps the pasted text")

    def test_paste_back_replaces_the_selection_in_an_application_without_accessibility(self):
        # Nothing but the application's own selection tells Ctrl+V what to replace: text
        # selected in the panel's input must not take it away.
        silent = Target("hello brave new world", accessible=False, title="Silent Target")
        try:
            gen = self.summon_from(silent, 6, 11)
            self.assertEqual(self.quillet.event("quillet://selection-ready", gen)["selection"], "brave")
            self.assertEqual(self.quillet.script(
                "const input = document.querySelector('textarea.input');"
                "input.focus(); input.select(); return [input.selectionStart, input.selectionEnd]"), [0, 5])
            self.quillet.script("await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 50)))")
            self.assertEqual(silent.command("selection"), {"start": 6, "end": 11})
            self.assertEqual(self.quillet.invoke("paste_back", {"text": "bold"}), ("ok", None))
            eventually(lambda: silent.text() == "hello bold new world", what="the selection replaced")
        finally:
            silent.quit()

    def test_a_selection_the_panel_makes_after_hiding_leaves_the_applications_selection(self):
        # The page's own selection reaches the program asynchronously: one made as the panel
        # hides (paste-back) must not take the selection that Ctrl+V is about to replace.
        silent = Target("hello brave new world", accessible=False, title="Silent Target")
        try:
            gen = self.summon_from(silent, 6, 11)
            self.quillet.event("quillet://selection-ready", gen)
            self.quillet.hide_panel()
            self.quillet.script("const input = document.querySelector('textarea.input');"
                                "input.value = 'late'; input.focus(); input.select(); return true")
            # A call through the page's channel comes after the selection's claim on it.
            self.quillet.invoke("last_capture_diag")
            self.assertEqual(silent.command("selection"), {"start": 6, "end": 11})
        finally:
            silent.quit()

    def test_set_hotkey_to_a_taken_combination_fails_and_the_old_one_still_works(self):
        self.assertEqual(self.quillet.invoke("set_hotkey", {"accel": TAKEN_ACCELERATOR}),
                         ("err", f"{TAKEN_ACCELERATOR} is already taken by another application"))
        status, message = self.quillet.invoke("set_hotkey", {"accel": "Control+Bogus"})
        self.assertEqual(status, "err")
        self.assertIn('"Control+Bogus"', message)
        self.target.focus()
        self.quillet.summon()

    def test_set_hotkey_moves_the_hotkey_to_the_new_combination(self):
        self.assertEqual(self.quillet.invoke("set_hotkey", {"accel": "Alt+Shift+KeyQ"}), ("ok", None))
        try:
            self.target.focus()
            self.quillet.summon("alt+shift+q")
            self.quillet.hide_panel()
            self.target.focus()
            press(DEFAULT_HOTKEY)
            time.sleep(0.5)
            self.assertFalse(self.quillet.panel_visible(), "the old combination is released")
        finally:
            self.assertEqual(self.quillet.invoke("set_hotkey", {"accel": "Control+Shift+Space"}), ("ok", None))

    def test_focus_moving_to_another_window_hides_the_panel(self):
        self.target.focus()
        self.quillet.summon()
        panel = self.quillet.panel_window()
        eventually(lambda: active_window() == panel, what="the panel to take the focus")
        subprocess.run(["xdotool", "windowactivate", str(self.target.window)], check=True)
        eventually(lambda: not viewable(panel), what="the panel to hide")

    def test_a_second_launch_shows_the_panel_and_leaves_it_shown(self):
        before = self.quillet.last_panel_gen()
        for _ in range(2):
            second = subprocess.run([str(BIN / "quillet")], env=self.quillet.env, timeout=PATIENCE,
                                    capture_output=True)
            self.assertEqual(second.returncode, 0, second.stderr)
            eventually(self.quillet.panel_visible, what="the panel after a second launch")
        eventually(lambda: self.quillet.last_panel_gen() == before + 2, what="two openings")
        self.assertTrue(self.quillet.panel_visible())

    def test_closing_the_panel_from_the_window_manager_only_hides_it(self):
        self.target.focus()
        self.quillet.summon()
        panel = self.quillet.panel_window()
        eventually(lambda: active_window() == panel, what="the panel to take the focus")
        press("alt+F4")
        eventually(lambda: not viewable(panel), what="Alt+F4 to take the panel away")
        self.target.focus()
        self.quillet.summon()
        self.assertEqual(self.quillet.panel_window(), panel, "the same panel window, never destroyed")
        self.assertEqual(self.quillet.invoke("update_dismissed"), ("ok", False), "the page still answers")
        self.assertNotIn("CRITICAL", self.quillet.stderr_text())

    def test_the_panel_page_cannot_be_sent_elsewhere(self):
        requests = []

        class Site(QuietHandler):
            def do_GET(self):
                requests.append(self.path)
                self.send_body(200, b"<!doctype html><title>elsewhere</title>", "text/html")

        server = LocalServer(Site)
        try:
            url = f"{server.url}/page.html"
            self.quillet.script(f"location.href = {url!r}; return true")
            self.quillet.script(f"window.open({url!r}); return true")
            time.sleep(1.5)  # time for a navigation, had one been let through
            self.assertEqual(requests, [])
            self.assertEqual(self.quillet.script("return location.href"), "quillet://app/panel.html")
            self.assertEqual(self.quillet.invoke("update_dismissed"), ("ok", False))
        finally:
            server.stop()


class ProgramsStartedForTheUserTest(unittest.TestCase):
    """Quillet tunes its own processes through environment variables; what it starts for the
    user (here the browser a page opens) gets the user's environment without them."""

    def setUp(self):
        runtime = Path(os.environ["XDG_RUNTIME_DIR"])
        self.seen = runtime / "browser-environment"
        self.seen.unlink(missing_ok=True)
        browser = runtime / "fake-browser"
        browser.write_text(f"#!/bin/sh\nenv > {self.seen}.part && mv {self.seen}.part {self.seen}\n")
        browser.chmod(0o755)
        applications = Path(os.environ["XDG_DATA_HOME"]) / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "quillet-test-browser.desktop").write_text(
            f"[Desktop Entry]\nType=Application\nName=Test browser\nExec={browser} %u\n"
            "MimeType=x-scheme-handler/https;\n")
        self.choice = Path(os.environ["XDG_CONFIG_HOME"]) / "mimeapps.list"
        self.choice.write_text("[Default Applications]\nx-scheme-handler/https=quillet-test-browser.desktop\n")
        self.quillet = Quillet(env={"QUILLET_TEST_USERS_OWN": "kept"})

    def tearDown(self):
        self.quillet.stop()
        self.choice.unlink()

    def test_the_browser_gets_the_users_environment_without_quillets_tuning(self):
        message = json.dumps({"kind": "service", "name": "opener.openUrl", "args": {"url": "https://ollama.com/"}})
        reply = self.quillet.script(
            f"return JSON.parse(await window.webkit.messageHandlers.quillet.postMessage({json.dumps(message)}))")
        self.assertIn("ok", reply, reply)
        eventually(self.seen.exists, what="the browser to start")
        names = {line.split("=", 1)[0] for line in self.seen.read_text().splitlines() if "=" in line}
        self.assertIn("QUILLET_TEST_USERS_OWN", names)
        self.assertEqual(names & {"JSC_useJIT", "GDK_GL", "WEBKIT_DISABLE_COMPOSITING_MODE",
                                  "WEBKIT_WEB_RENDER_DEVICE_FILE", "QUILLET_OWN_ENVIRONMENT"}, set())


if __name__ == "__main__":
    unittest.main()
