# SPDX-License-Identifier: GPL-3.0-or-later
"""What the tests of real applications share: starting an installed application in the private
session, with or without assistive technologies, and one round trip of the everyday loop in it
(selection captured, the user's clipboard kept, the result pasted back over the selection).
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import Quillet, Target, active_window, eventually, press, run  # noqa: E402

MARKER = "\U0001F9EA"
TEXT = "hello brave new world"
USERS_CLIPBOARD = "the user's clipboard"
# The local codec: no model, and its result is recognisable.
LOOP_CONFIG = {"defaultTemplateId": "emojicrypt", "autoPasteBack": True, "prefillFrom": "selection"}
# A real application's first start on a busy machine takes a while.
STARTUP = 60.0


def installed(*names):
    for name in names:
        if shutil.which(name):
            return shutil.which(name)
    return None


def set_accessibility(enabled):
    """Switches the session's assistive technologies on or off, as a screen reader would.
    Applications that read it (Qt, Chromium, Firefox) read it when they start."""
    run("gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
        "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
        "<true>" if enabled else "<false>")


def accessibility_env(enabled):
    """The environment of an application started with or without assistive technologies."""
    set_accessibility(enabled)
    env = dict(os.environ)
    if enabled:
        env.pop("NO_AT_BRIDGE", None)
    else:
        # GTK loads its bridge whatever the session says; this keeps it out.
        env["NO_AT_BRIDGE"] = "1"
    return env


def visible_windows(*criteria):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", *criteria], capture_output=True, text=True)
    return [int(window) for window in found.stdout.split()]


class RealApp:
    """One installed application, its window found by the class or title it shows."""

    def __init__(self, command, env, search, startup=STARTUP, cwd=None):
        self.process = subprocess.Popen(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        self.window = eventually(lambda: next(iter(visible_windows(*search)), None), timeout=startup, step=0.2,
                                 what=f"the window of {Path(command[0]).name}")

    def activate(self):
        run("xdotool", "windowactivate", "--sync", str(self.window))
        eventually(lambda: active_window() == self.window, what="the application to be active")

    def stop(self):
        if self.process.poll() is None:
            # The whole session of the process: browsers and terminals leave children.
            os.killpg(self.process.pid, 15)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, 9)
                self.process.wait()


class Loop:
    """Quillet with the local codec pasting back automatically, and a clipboard of the user's."""

    def __init__(self):
        self.clipboard_owner = Target(USERS_CLIPBOARD, title="Clipboard Owner")
        self.quillet = Quillet(LOOP_CONFIG)

    def stop(self):
        self.quillet.stop()
        self.clipboard_owner.quit()

    def users_clipboard(self):
        return self.clipboard_owner.read_clipboard()["text"]

    def capture(self, case):
        """Presses the hotkey over the application's selection (active, its text selected);
        returns what the panel received, and checks the user's clipboard is back."""
        self.clipboard_owner.command("own-clipboard " + USERS_CLIPBOARD)
        gen = self.quillet.summon()
        selection = self.quillet.event("quillet://selection-ready", gen)["selection"]
        diag = self.quillet.invoke("last_capture_diag")[1]
        case.assertIsNotNone(selection, diag)
        eventually(lambda: self.users_clipboard() == USERS_CLIPBOARD, what=f"the user's clipboard back after {diag}")
        eventually(lambda: self.input_text() == selection, what="the selection in the panel's input")
        return selection, diag

    def input_text(self):
        return self.quillet.script("return document.querySelector('textarea.input').value")

    def transform(self):
        """Return in the panel; the result of the local codec, once it was pasted back (the
        clipboard keeps what was pasted)."""
        panel = self.quillet.panel_window()
        eventually(lambda: active_window() == panel, what="the panel to have the keyboard")
        press("Return")
        eventually(lambda: not self.quillet.panel_visible(), what="the panel to hide after pasting")
        output = eventually(lambda: self.users_clipboard() != USERS_CLIPBOARD and self.users_clipboard(),
                            what="the result on the clipboard")
        assert output.startswith(MARKER), output
        return output
