# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives the real Quillet and a GTK target application inside the private desktop session.

Quillet runs as quillet-hooked (the program with the test hook built in) with
QUILLET_DEBUG_HOOK, a Unix socket through which a test runs JavaScript in
the panel page (see e2e/hook/panel_script_hook.hpp): it records the events that reach
the page's bridge and calls core commands through that bridge.
"""

import json
import os
import queue
import re
import socket
import subprocess
import threading
import time
from pathlib import Path

BUILD = Path(os.environ.get("QUILLET_BUILD", "build")).resolve()
BIN = BUILD / "bin"
APP_ID = "dev.quillet.Quillet"
DEFAULT_HOTKEY = "ctrl+shift+space"
SETTINGS_TITLE = "Quillet Settings"
TRAY_MENU_PATH = "/org/ayatana/NotificationItem/quillet_tray/Menu"
PATIENCE = 15.0


def eventually(probe, timeout=PATIENCE, step=0.05, what="condition"):
    """Polls `probe` until it returns something truthy; fails the test after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(step)


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def press(keys):
    """Types a key combination through XTest, as a user would."""
    run("xdotool", "key", keys)


def viewable(window):
    try:
        return "Map State: IsViewable" in run("xwininfo", "-id", str(window))
    except subprocess.CalledProcessError:
        return False


def geometry(window):
    info = run("xwininfo", "-id", str(window))
    numbers = {key: int(value) for key, value in re.findall(r"(Absolute upper-left [XY]|Width|Height|Depth):\s+(-?\d+)", info)}
    return numbers["Absolute upper-left X"], numbers["Absolute upper-left Y"], numbers["Width"], numbers["Height"], numbers["Depth"]


def pixel(window, x, y):
    """The colour of one pixel of a window on screen, as (red, green, blue) from 0 to 255."""
    text = run("import", "-silent", "-window", str(window), "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-")
    red, green, blue = re.search(r"\((\d+),(\d+),(\d+)", text).groups()[:3]
    return int(red), int(green), int(blue)


def active_window():
    match = re.search(r"window id # (0x[0-9a-f]+)", run("xprop", "-root", "_NET_ACTIVE_WINDOW"))
    return int(match.group(1), 16) if match else None


def screen_size():
    match = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", run("xdpyinfo"))
    return int(match.group(1)), int(match.group(2))


# Every core push reaches the page through __quilletBridge.deliver; a wrapper notes the
# events (with the page's clock) before the page's own listeners get them.
RECORD_EVENTS = """
const bridge = window.__quilletBridge;
if (!window.__quilletTestEvents) {
  window.__quilletTestEvents = [];
  const deliver = bridge.deliver;
  bridge.deliver = (message) => {
    if (message.type === 'event') {
      window.__quilletTestEvents.push({name: message.name, payload: message.payload,
                                       at: performance.timeOrigin + performance.now()});
    }
    return deliver(message);
  };
}
return true;
"""


class Target:
    """The e2e target application: a text field controlled over its standard input."""

    def __init__(self, text="hello brave new world", *, accessible=True, args=(), title="Quillet Test Target"):
        env = dict(os.environ)
        if not accessible:
            env["NO_AT_BRIDGE"] = "1"
        self.process = subprocess.Popen(
            [str(BIN / "quillet-e2e-target"), "--text", text, "--title", title, *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        try:
            ready = self._next_line()
        except BaseException:
            self.process.kill()
            self.process.wait()
            raise
        self.pid = ready["pid"]
        self.window = ready["window"]

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(json.loads(line))

    def _next_line(self):
        try:
            return self.lines.get(timeout=PATIENCE)
        except queue.Empty:
            raise AssertionError("the target application did not answer") from None

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self._next_line()

    def set_text(self, text):
        self.command("set-text " + text)

    def select(self, start, end):
        self.command(f"select {start} {end}")

    def text(self):
        return self.command("text")["text"]

    def focus(self):
        self.command("focus")
        eventually(lambda: active_window() == self.window, what="the target to be active")

    def read_clipboard(self):
        return self.command("read-clipboard")

    def quit(self):
        if self.process.poll() is None:
            try:
                self.command("quit")
            except (AssertionError, BrokenPipeError):
                pass
            self.process.kill()
        self.process.wait(timeout=PATIENCE)
        self.process.stdin.close()
        self.process.stdout.close()


class Quillet:
    """The real program, started with a configuration, command-line arguments and the test hook."""

    def __init__(self, config=None, args=(), stored="write", program=None, env=None):
        """`stored`: "write" the configuration (completed wizard plus `config`), start "fresh"
        with none at all, or "keep" what an earlier run left. `program` replaces quillet-hooked
        (an installed copy of it); `env` adds to the environment."""
        config_home = Path(os.environ["XDG_CONFIG_HOME"]) / APP_ID
        config_home.mkdir(parents=True, exist_ok=True)
        if stored == "fresh":
            (config_home / "config.json").unlink(missing_ok=True)
        elif stored == "write":
            (config_home / "config.json").write_text(json.dumps({"wizardCompleted": True, **(config or {})}))
        runtime = Path(os.environ["XDG_RUNTIME_DIR"])
        self.hook_path = runtime / "quillet-hook.sock"
        self.stderr_path = runtime / f"quillet-{time.monotonic_ns()}.err"
        self.env = dict(os.environ, QUILLET_DEBUG_HOOK=str(self.hook_path), **(env or {}))
        if self.hook_path.exists():
            self.hook_path.unlink()
        self.stderr = open(self.stderr_path, "w")
        self._hook = None
        self._replies = None
        self._panel = None
        self.process = subprocess.Popen([str(program or BIN / "quillet-hooked"), *args], env=self.env,
                                        stderr=self.stderr, stdout=subprocess.DEVNULL)
        # A start that fails part-way must not leave the program running into the next test.
        try:
            self.connect_hook()
        except BaseException:
            self.stop()
            raise

    def connect_hook(self):
        """Connects to the test hook once the panel page has loaded (again after a relaunch)."""
        if self._hook:
            self._replies.close()
            self._hook.close()
        self._next_id = 0
        self._hook = eventually(self._hook_connection, what="the debug hook to listen")
        self._replies = self._hook.makefile("r")
        eventually(lambda: self.script("return !!window.__quilletBridge && document.readyState === 'complete'"),
                   what="the panel page to load")
        self.script(RECORD_EVENTS)

    def _hook_connection(self):
        """A connection to the hook, or None while its socket is missing or not yet listening
        (the file appears when it is bound, a moment before it listens)."""
        hook = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            hook.connect(str(self.hook_path))
            return hook
        except (FileNotFoundError, ConnectionRefusedError):
            hook.close()
            return None

    def script(self, body, window=None):
        """Runs `body` as an async function in the panel page (or in the page of the open window
        titled `window`) and returns its JSON result."""
        self._next_id += 1
        request = {"id": self._next_id, "script": body}
        if window:
            request["window"] = window
        self._hook.sendall((json.dumps(request) + "\n").encode())
        self._hook.settimeout(PATIENCE)
        reply = json.loads(self._replies.readline())
        if "err" in reply:
            raise AssertionError("script failed: " + reply["err"])
        return reply["ok"]

    def invoke(self, command, args=None):
        """Calls a core command through the page bridge; returns ("ok", value) or ("err", message)."""
        message = json.dumps({"kind": "invoke", "name": command, "args": args or {}})
        reply = self.script(f"return JSON.parse(await window.webkit.messageHandlers.quillet.postMessage({json.dumps(message)}))")
        return ("ok", reply["ok"]) if "ok" in reply else ("err", reply["err"])

    def events(self):
        """What the panel page received, oldest first, as (name, payload) pairs."""
        return [(event["name"], event["payload"]) for event in self.script("return window.__quilletTestEvents")]

    def event(self, name, gen):
        """Waits for the event `name` of generation `gen` and returns its payload."""
        def find():
            for event, payload in self.events():
                if event == name and payload.get("gen") == gen:
                    return payload
            return None
        return eventually(find, what=f"{name} for generation {gen}")

    def panel_window(self):
        """The panel's X window (it exists once the panel has been shown, and changes when a
        compositor comes or goes)."""
        if self._panel is not None and subprocess.run(["xwininfo", "-id", str(self._panel)],
                                                      capture_output=True).returncode != 0:
            self._panel = None
        if self._panel is None:
            ids = run("xdotool", "search", "--all", "--pid", str(self.process.pid), "--name", "^Quillet$").split()
            for window in ids:
                if "_NET_WM_WINDOW_TYPE_UTILITY" in run("xprop", "-id", window, "_NET_WM_WINDOW_TYPE"):
                    self._panel = int(window)
        return self._panel

    def panel_visible(self):
        try:
            window = self.panel_window()
        except subprocess.CalledProcessError:
            return False
        return window is not None and viewable(window)

    def last_panel_gen(self):
        gens = [payload["gen"] for name, payload in self.events() if name == "quillet://panel-open"]
        return gens[-1] if gens else 0

    def summon(self, keys=DEFAULT_HOTKEY):
        """Presses the hotkey while the panel is hidden; returns the new opening's generation."""
        before = self.last_panel_gen()
        press(keys)
        eventually(self.panel_visible, what="the panel to show")
        return eventually(lambda: self.last_panel_gen() > before and self.last_panel_gen(), what="panel-open")

    def hide_panel(self):
        self.invoke("panel_hide")
        eventually(lambda: not self.panel_visible(), what="the panel to hide")

    def tray_click(self, label):
        """Clicks an item of the tray menu through its exported D-Bus menu, as a tray host would."""
        def menu():
            # Quillet may hold several bus connections; the menu is on one of them.
            for name in self._bus_names():
                try:
                    # A connection that does not serve the menu never answers: ask it briefly.
                    return name, run("gdbus", "call", "--session", "--timeout", "2", "--dest", name,
                                     "--object-path", TRAY_MENU_PATH,
                                     "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
                except subprocess.CalledProcessError:
                    continue
            return None
        owner, layout = eventually(menu, what="the tray menu on the session bus")
        item = re.search(r"\((\d+), \{[^}]*'label': <'" + re.escape(label) + "'>", layout)
        if not item:
            raise AssertionError(f"the tray menu has no item {label!r}: {layout}")
        run("gdbus", "call", "--session", "--dest", owner, "--object-path", TRAY_MENU_PATH,
            "--method", "com.canonical.dbusmenu.Event", "--", item.group(1), "clicked", "<0>", "0")

    def _bus_names(self):
        """Quillet's unique names on the session bus."""
        bus = ("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus")
        owned = []
        for name in re.findall(r"'(:[0-9.]+)'", run(*bus, "--method", "org.freedesktop.DBus.ListNames")):
            try:
                pid = run(*bus, "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
            except subprocess.CalledProcessError:
                continue
            if re.search(r"\b%d\b" % self.process.pid, pid):
                owned.append(name)
        return owned

    def open_settings(self):
        """Opens the settings window from the tray and waits until its page has loaded."""
        self.tray_click("Settings\u2026")
        def loaded():
            try:
                return self.script("return !!window.__quilletBridge && document.readyState === 'complete'",
                                   window=SETTINGS_TITLE)
            except AssertionError:
                return False
        eventually(loaded, what="the settings page to load")

    def stderr_text(self):
        self.stderr.flush()
        return self.stderr_path.read_text()

    def stop(self):
        if self._replies:
            self._replies.close()
        if self._hook:
            self._hook.close()
        self._replies = self._hook = None
        self.process.terminate()
        try:
            self.process.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.stderr.close()
