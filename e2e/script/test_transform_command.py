# SPDX-License-Identifier: GPL-3.0-or-later
"""`quillet transform`, `quillet templates` and the D-Bus interface they use, against the
running program's panel page.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover -s e2e/script -t e2e/script -p 'test_*.py' -v
"""

import json
import os
import signal
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "panel"))

from harness import APP_ID, BIN, PATIENCE, Quillet, Target, active_window, eventually, press  # noqa: E402
from test_panel_loop import FakeModelServer  # noqa: E402

PROGRAM = str(BIN / "quillet-hooked")
PIRATE = {
    "id": "pirate", "version": 1, "name": "Pirate", "icon": "lucide:anchor", "category": "custom",
    "kind": "llm", "author": "you", "system": "Talk like a pirate.", "user": "{{input}}",
}
SHOUT_CMD = {
    "id": "loud", "version": 1, "name": "Loud", "icon": "lucide:megaphone", "category": "custom",
    "kind": "pipeline", "author": "you",
    "steps": [{"type": "command", "command": "tr '[:lower:]' '[:upper:]'"}],
}
ASSISTED = {
    "id": "assisted", "version": 1, "name": "Assisted", "icon": "lucide:wand", "category": "custom",
    "kind": "pipeline", "author": "you", "steps": [{"type": "assist", "goal": "sort the lines"}],
}
FLAGGED = {
    "id": "flagged", "version": 1, "name": "Flagged", "icon": "lucide:bomb", "category": "custom",
    "kind": "pipeline", "author": "you",
    "steps": [{"type": "command", "command": "rm -rf ./quillet-nothing-here && tr a-z A-Z"}],
}
BUILTIN_IDS = ["fix", "formal", "devspeak", "diplomatic", "concise", "expand", "translate", "kawaii", "emojicrypt",
               "shout"]


def transform(*args, text=None, data=None, env=None, timeout=PATIENCE):
    """Runs `quillet transform ARGS` with `text` (or raw bytes `data`) on standard input."""
    stdin = data if data is not None else (text or "").encode()
    done = subprocess.run([PROGRAM, "transform", *args], input=stdin, capture_output=True, env=env, timeout=timeout)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def gdbus(*args):
    return subprocess.run(["gdbus", *args], capture_output=True, text=True, timeout=PATIENCE)


def history_file():
    return Path(os.environ["XDG_CONFIG_HOME"]) / APP_ID / "history.json"


class ScriptingTest(unittest.TestCase):
    """One running Quillet with a model on loopback and a few custom templates."""

    @classmethod
    def setUpClass(cls):
        cls.server = FakeModelServer(["Arr, ", "the quick brown fox", " be jumpin'."])
        cls.server.release()
        history_file().unlink(missing_ok=True)
        cls.quillet = Quillet({
            "primary": {"provider": "openai-compat", "model": "parrot-1"},
            "providerConfigs": {"openai-compat": {"baseUrl": cls.server.url}},
            "customTemplates": [PIRATE, SHOUT_CMD, ASSISTED, FLAGGED],
            "approvedPipelines": ["flagged@1"],
            "hiddenTemplates": ["kawaii"],
        })

    @classmethod
    def tearDownClass(cls):
        cls.quillet.stop()
        cls.server.stop()

    def test_emojicrypt_round_trip_through_the_pipe(self):
        status, payload, errors = transform("--template", "emojicrypt", text="teh quick brown fox\n")
        self.assertEqual((status, errors), (0, ""))
        self.assertNotIn("quick", payload)
        self.assertTrue(payload.strip())
        status, original, errors = transform("--template", "emojicrypt", text=payload)
        self.assertEqual((status, original, errors), (0, "teh quick brown fox\n", ""))

    def test_a_file_argument_is_read_instead_of_standard_input(self):
        source = Path(os.environ["XDG_RUNTIME_DIR"]) / "note.txt"
        source.write_text("from a file")
        encoded = transform("--template=emojicrypt", str(source), text="ignored")[1]
        self.assertEqual(transform("--template", "emojicrypt", text=encoded)[1], "from a file")

    def test_templates_lists_what_the_panel_offers(self):
        listed = subprocess.run([PROGRAM, "templates"], capture_output=True, text=True, timeout=PATIENCE)
        self.assertEqual((listed.returncode, listed.stderr), (0, ""))
        rows = [line.split("\t") for line in listed.stdout.splitlines()]
        ids = [row[0] for row in rows]
        for builtin in set(BUILTIN_IDS) - {"kawaii"}:
            self.assertIn(builtin, ids)
        self.assertNotIn("kawaii", ids, "a hidden template is not offered")
        self.assertIn(["emojicrypt", "Emojicrypt"], rows)
        self.assertIn(["pirate", "Pirate"], rows)
        as_json = subprocess.run([PROGRAM, "templates", "--json"], capture_output=True, text=True, timeout=PATIENCE)
        entries = json.loads(as_json.stdout)
        self.assertEqual([entry["id"] for entry in entries], ids)
        self.assertIn({"id": "loud", "name": "Loud", "kind": "pipeline"}, entries)
        self.assertIn({"id": "emojicrypt", "name": "Emojicrypt", "kind": "codec"}, entries)

    def test_a_model_template_streams_before_the_server_is_done(self):
        self.server.released.clear()
        try:
            process = subprocess.Popen([PROGRAM, "transform", "--template", "pirate"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            process.stdin.write(b"the quick brown fox jumps")
            process.stdin.close()
            # The first piece arrives while the server still holds the rest back.
            first = process.stdout.read1(100)
            self.assertEqual(first, b"Arr, ")
            self.assertIsNone(process.poll())
        finally:
            self.server.release()
        rest = process.stdout.read()
        self.assertEqual(process.wait(PATIENCE), 0, process.stderr.read())
        process.stdout.close()
        process.stderr.close()
        self.assertEqual(first + rest, b"Arr, the quick brown fox be jumpin'.")
        request = self.server.requests[-1]["body"]
        self.assertEqual(request["model"], "parrot-1")
        self.assertIn("the quick brown fox jumps", json.dumps(request["messages"]))

    def test_model_option_replaces_the_configured_model(self):
        status, out, _ = transform("--template", "pirate", "--model", "openai-compat/other-model", text="hi")
        self.assertEqual(status, 0)
        self.assertEqual(self.server.requests[-1]["body"]["model"], "other-model")

    def test_command_steps_need_always_allow_or_the_option(self):
        status, out, errors = transform("--template", "loud", text="quiet words")
        self.assertEqual((status, out), (1, ""))
        self.assertIn("Always allow", errors)
        self.assertIn("--allow-commands", errors)
        self.assertEqual(transform("--template", "loud", "--allow-commands", text="quiet words"),
                         (0, "QUIET WORDS", ""))

    def test_an_assisted_step_without_a_terminal_is_refused_before_any_request(self):
        before = len(self.server.requests)
        status, out, errors = transform("--template", "assisted", "--allow-commands", text="b\na\n")
        self.assertEqual((status, out), (1, ""))
        self.assertIn("terminal", errors)
        self.assertEqual(len(self.server.requests), before)

    def on_a_terminal(self, args, text, answer):
        """Runs the command with standard input and error on a terminal: types `text` and
        Ctrl+D, then `answer` once asked. Its status, standard output and the terminal's text."""
        master, slave = os.openpty()
        process = subprocess.Popen([PROGRAM, "transform", *args], stdin=slave, stderr=slave, stdout=subprocess.PIPE)
        os.close(slave)
        os.write(master, text.encode() + b"\n\x04")
        seen = b""
        deadline = time.monotonic() + PATIENCE
        while b"[y/N]" not in seen and time.monotonic() < deadline:
            seen += os.read(master, 1000)
        os.write(master, answer.encode() + b"\n")
        out = process.stdout.read().decode()
        status = process.wait(PATIENCE)
        process.stdout.close()
        os.close(master)
        return status, out, seen.decode()

    def test_a_flagged_command_is_asked_about_on_the_terminal(self):
        status, out, terminal = self.on_a_terminal(["--template", "flagged"], "calm words", "y")
        self.assertIn("rm -rf ./quillet-nothing-here && tr a-z A-Z", terminal)
        self.assertIn("Run it? [y/N]", terminal)
        self.assertEqual((status, out), (0, "CALM WORDS\n"))
        status, out, _ = self.on_a_terminal(["--template", "flagged"], "calm words", "n")
        self.assertEqual((status, out), (1, ""))
        # Without a terminal nobody can be asked: refused unless the option allows it.
        self.assertEqual(transform("--template", "flagged", text="calm")[0], 1)
        self.assertEqual(transform("--template", "flagged", "--allow-commands", text="calm"), (0, "CALM", ""))

    def test_bad_requests_get_a_sentence_and_their_status(self):
        cases = [
            ("invalid UTF-8", ["--template", "emojicrypt"], b"caf\xe9 au lait", 2, "not valid UTF-8"),
            ("unknown template", ["--template", "no-such"], b"text", 2, 'There is no template "no-such"'),
            ("empty input", ["--template", "emojicrypt"], b"", 2, "no text to transform"),
            ("blank input", ["--template", "emojicrypt"], b"  \n\t", 2, "no text to transform"),
            ("unknown provider", ["--template", "pirate", "--model", "nowhere/x"], b"text", 2, 'no provider "nowhere"'),
            ("bad model form", ["--template", "pirate", "--model", "justone"], b"text", 2, "PROVIDER/MODEL"),
            ("unknown option", ["--frobnicate"], b"text", 2, "unknown option --frobnicate"),
            ("two files", ["a", "b"], b"", 2, "one file at a time"),
            ("missing file", ["/nonexistent/input.txt"], b"", 2, "cannot read /nonexistent/input.txt"),
            ("too long", ["--template", "emojicrypt"], b"x" * (1024 * 1024 + 1), 2, "too long"),
        ]
        for name, args, data, expected, sentence in cases:
            with self.subTest(name):
                status, out, errors = transform(*args, data=data)
                self.assertEqual((status, out), (expected, ""))
                self.assertTrue(errors.startswith("quillet: "), errors)
                self.assertIn(sentence, errors)
                self.assertEqual(errors.count("\n"), 1, errors)

    def test_several_commands_at_once(self):
        texts = [f"message number {n}" for n in range(4)]
        results = [None] * len(texts)

        def run(index):
            encoded = transform("--template", "emojicrypt", text=texts[index])[1]
            results[index] = transform("--template", "emojicrypt", text=encoded)
        threads = [threading.Thread(target=run, args=(index,)) for index in range(len(texts))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(PATIENCE * 2)
        self.assertEqual(results, [(0, text, "") for text in texts])

    def test_ctrl_c_cancels_the_run(self):
        self.server.released.clear()
        try:
            process = subprocess.Popen([PROGRAM, "transform", "--template", "pirate"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            process.stdin.write(b"hold on")
            process.stdin.close()
            self.assertEqual(process.stdout.read1(100), b"Arr, ")
            process.send_signal(signal.SIGINT)
            self.assertEqual(process.wait(PATIENCE), 130)
            self.assertEqual(process.stdout.read(), b"\n")
            process.stdout.close()
            process.stderr.close()
        finally:
            self.server.release()
        # The run is over in Quillet too: the next one runs normally.
        self.assertEqual(transform("--template", "loud", "--allow-commands", text="after")[0], 0)

    def test_runs_leave_the_panel_and_history_alone(self):
        self.assertEqual(transform("--template", "pirate", text="no trace")[0], 0)
        self.assertFalse(self.quillet.panel_visible())
        self.assertFalse(history_file().exists())
        names = [name for name, _ in self.quillet.events()]
        self.assertNotIn("quillet://panel-open", names)

    def test_gdbus_introspects_and_calls_the_interface(self):
        introspected = gdbus("introspect", "--session", "--dest", APP_ID, "--object-path", "/dev/quillet/Quillet")
        self.assertEqual(introspected.returncode, 0, introspected.stderr)
        for part in ("interface dev.quillet.Quillet1", "Transform(", "StartTransform(", "ListTemplates(",
                     "ShowPanel(", "RunChunk(", "RunFailed("):
            self.assertIn(part, introspected.stdout)
        called = gdbus("call", "--session", "--dest", APP_ID, "--object-path", "/dev/quillet/Quillet",
                       "--method", "dev.quillet.Quillet1.Transform", "loud", "abc", "{'allow-commands': <true>}")
        self.assertEqual((called.returncode, called.stdout.strip()), (0, "('ABC',)"), called.stderr)
        refused = gdbus("call", "--session", "--dest", APP_ID, "--object-path", "/dev/quillet/Quillet",
                        "--method", "dev.quillet.Quillet1.Transform", "no-such", "abc", "{}")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("dev.quillet.Quillet1.Error.InvalidRequest", refused.stderr)
        listed = gdbus("call", "--session", "--dest", APP_ID, "--object-path", "/dev/quillet/Quillet",
                       "--method", "dev.quillet.Quillet1.ListTemplates")
        self.assertIn("('emojicrypt', 'Emojicrypt', 'codec')", listed.stdout)


class ShowPanelTest(unittest.TestCase):
    """ShowPanel hands the panel its text; the result is copied, never pasted elsewhere."""

    def setUp(self):
        self.target = Target("untouched text")
        self.quillet = Quillet({"defaultTemplateId": "emojicrypt", "autoPasteBack": False})

    def tearDown(self):
        self.quillet.stop()
        self.target.quit()

    def page(self, expression):
        return self.quillet.script(f"return {expression}")

    def test_the_panel_opens_with_the_text_and_its_result_is_copied(self):
        self.target.focus()
        shown = gdbus("call", "--session", "--dest", APP_ID, "--object-path", "/dev/quillet/Quillet",
                      "--method", "dev.quillet.Quillet1.ShowPanel", "text from an editor")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        eventually(self.quillet.panel_visible, what="the panel")
        opened = [payload for name, payload in self.quillet.events() if name == "quillet://panel-open"][-1]
        self.assertEqual((opened["capturePending"], opened["selection"]), (False, "text from an editor"))
        eventually(lambda: self.page("document.querySelector('textarea.input').value") == "text from an editor",
                   what="the text in the panel's input")
        panel = self.quillet.panel_window()
        eventually(lambda: active_window() == panel, what="the panel to have the keyboard")
        press("Return")
        result = eventually(lambda: self.page("document.querySelector('.result .text')?.textContent || null"),
                            what="the result")
        press("ctrl+Return")
        note = eventually(lambda: self.page("document.querySelector('[data-testid=paste-note]')?.textContent || null"),
                          what="the note that the result was copied")
        self.assertIn("Copied", note)
        self.assertEqual(self.target.read_clipboard()["text"], result)
        self.assertEqual(self.target.text(), "untouched text")


class QuilletEndsTest(unittest.TestCase):
    def test_a_run_whose_quillet_ends_fails_with_a_sentence(self):
        server = FakeModelServer(["Arr, ", "never sent"])
        quillet = Quillet({"primary": {"provider": "openai-compat", "model": "parrot-1"},
                           "providerConfigs": {"openai-compat": {"baseUrl": server.url}},
                           "customTemplates": [PIRATE]})
        try:
            process = subprocess.Popen([PROGRAM, "transform", "--template", "pirate"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            process.stdin.write(b"hold on")
            process.stdin.close()
            self.assertEqual(process.stdout.read1(100), b"Arr, ")
            quillet.stop()
            self.assertEqual(process.wait(PATIENCE), 1)
            self.assertEqual(process.stderr.read(), b"quillet: Quillet ended before the transform was done.\n")
            process.stdout.close()
            process.stderr.close()
        finally:
            quillet.stop()
            server.release()
            server.stop()


class NoModelTest(unittest.TestCase):
    def test_a_model_template_without_a_model_says_so(self):
        quillet = Quillet({"primary": None, "fallback": None})
        try:
            status, out, errors = transform("--template", "fix", text="teh")
            self.assertEqual((status, out), (1, ""))
            self.assertEqual(errors, "quillet: No model configured — open Settings → Model.\n")
        finally:
            quillet.stop()


class NotRunningTest(unittest.TestCase):
    """No Quillet runs when the command starts."""

    def bus_owner_pid(self):
        found = gdbus("call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                      "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", APP_ID)
        return int(found.stdout.strip("()\n,").split()[-1]) if found.returncode == 0 else None

    def test_the_command_starts_quillet_and_leaves_it_running(self):
        config_home = Path(os.environ["XDG_CONFIG_HOME"]) / APP_ID
        config_home.mkdir(parents=True, exist_ok=True)
        (config_home / "config.json").write_text(json.dumps({"wizardCompleted": True}))
        self.assertIsNone(self.bus_owner_pid())
        started = time.monotonic()
        status, payload, errors = transform("--template", "emojicrypt", text="wake up", timeout=90)
        self.assertEqual((status, errors), (0, ""), f"after {time.monotonic() - started:.1f} s")
        pid = self.bus_owner_pid()
        self.assertIsNotNone(pid)
        try:
            self.assertEqual(transform("--template", "emojicrypt", text=payload), (0, "wake up", ""))
        finally:
            os.kill(pid, signal.SIGTERM)
            eventually(lambda: self.bus_owner_pid() is None, what="the started Quillet to end")

    def test_without_a_display_or_a_bus_it_cannot_run(self):
        bare = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        status, out, errors = transform("--template", "emojicrypt", text="x", env=bare)
        self.assertEqual((status, out), (3, ""))
        self.assertIn("no graphical display", errors)
        no_bus = dict(bare, DBUS_SESSION_BUS_ADDRESS="", XDG_RUNTIME_DIR="/nonexistent")
        status, out, errors = transform("--template", "emojicrypt", text="x", env=no_bus)
        self.assertEqual((status, out), (3, ""))
        self.assertIn("no session bus", errors)


if __name__ == "__main__":
    unittest.main()
