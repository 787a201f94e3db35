# SPDX-License-Identifier: GPL-3.0-or-later
"""The pages' web process: it runs in WebKit's sandbox where bubblewrap can build one (and
Quillet says so in one line where it cannot), and a web process that dies is replaced without
the user restarting Quillet; one that keeps dying is reported once.

    QUILLET_BUILD=build e2e/session.sh python3 -m unittest discover -s e2e/panel -t e2e/panel -p test_web_process.py -v
"""

import os
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import RECORD_EVENTS, Quillet, Target, eventually  # noqa: E402

WEB_PROCESS = "WebKitWebProces"  # the kernel keeps 15 characters of a command name
NO_SANDBOX_LINE = "quillet: the pages run without WebKit's sandbox"


def descendants(pid):
    found = []
    try:
        tasks = list(Path(f"/proc/{pid}/task").iterdir())
    except FileNotFoundError:  # ended meanwhile
        return found
    for task in tasks:
        try:
            children = (task / "children").read_text().split()
        except FileNotFoundError:
            continue
        for child in map(int, children):
            found += [child, *descendants(child)]
    return found


def web_processes(quillet):
    pids = []
    for pid in descendants(quillet.process.pid):
        try:
            if Path(f"/proc/{pid}/comm").read_text().strip() == WEB_PROCESS:
                pids.append(pid)
        except FileNotFoundError:
            pass
    return pids


def status_fields(pid):
    fields = {}
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        name, _, value = line.partition(":")
        fields[name] = value.strip()
    return fields


def page_loaded(quillet):
    try:
        return quillet.script("return !!window.__quilletBridge && document.readyState === 'complete'")
    except (AssertionError, OSError, ValueError):
        return False


def kill_web_process(quillet):
    """Kills the panel's web process and waits until Quillet has loaded the page in a new one."""
    before = eventually(lambda: web_processes(quillet), what="the web process")
    for pid in before:
        os.kill(pid, signal.SIGKILL)
    eventually(lambda: (now := web_processes(quillet)) and not set(now) & set(before), what="a new web process")
    eventually(lambda: page_loaded(quillet), what="the panel page to load again")
    return before


class SandboxTest(unittest.TestCase):
    def test_the_web_process_is_confined_where_bubblewrap_works_and_runs_plainly_where_it_does_not(self):
        with tempfile.TemporaryDirectory() as folder:
            broken = Path(folder) / "bwrap"
            broken.write_text("#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n")
            broken.chmod(0o755)
            cases = [
                ("bubblewrap works", {}, True),
                ("bubblewrap is refused namespaces", {"PATH": f"{folder}:{os.environ['PATH']}"}, False),
            ]
            for name, env, confined in cases:
                with self.subTest(name):
                    quillet = Quillet(env=env)
                    try:
                        pid = eventually(lambda: web_processes(quillet), what="the web process")[0]
                        fields = status_fields(pid)
                        own_net = os.readlink(f"/proc/{quillet.process.pid}/ns/net")
                        page_net = os.readlink(f"/proc/{pid}/ns/net")
                        notes = [line for line in quillet.stderr_text().splitlines() if NO_SANDBOX_LINE in line]
                        if confined:
                            self.assertEqual(fields["NoNewPrivs"], "1")
                            self.assertEqual(fields["Seccomp"], "2")  # a filter is in place
                            self.assertNotEqual(page_net, own_net)
                            self.assertEqual(notes, [])
                        else:
                            self.assertEqual(fields["NoNewPrivs"], "0")
                            self.assertEqual(page_net, own_net)
                            self.assertEqual(len(notes), 1, notes)
                            self.assertIn("No permissions to create new namespace", notes[0])
                        # The pages work either way.
                        self.assertEqual(quillet.invoke("read_config")[0], "ok")
                    finally:
                        quillet.stop()


class DeadWebProcessTest(unittest.TestCase):
    def test_after_the_web_process_is_killed_the_next_hotkey_shows_the_selection(self):
        target = Target("the quick brown fox")
        quillet = Quillet({"prefillFrom": "selection"})
        try:
            kill_web_process(quillet)
            quillet.script(RECORD_EVENTS)
            target.select(4, 9)
            target.focus()
            quillet.summon()
            eventually(lambda: quillet.script("return document.querySelector('textarea.input')?.value") == "quick",
                       what="the selection in the panel")
            self.assertEqual(quillet.process.poll(), None)
            self.assertIn("loading it again", quillet.stderr_text())
        finally:
            quillet.stop()
            target.quit()

    def test_a_web_process_that_keeps_dying_is_reported_once_and_not_reloaded_forever(self):
        monitor = subprocess.Popen(["dbus-monitor", "--session", "interface='org.freedesktop.Notifications',member='Notify'"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        quillet = Quillet()
        try:
            # Each kill ends the process every window shares; the fourth within a minute is a loop.
            for _ in range(3):
                kill_web_process(quillet)
            for pid in eventually(lambda: web_processes(quillet), what="the web process"):
                os.kill(pid, signal.SIGKILL)
            gave_up = lambda: [line for line in quillet.stderr_text().splitlines() if "keeps stopping" in line]  # noqa: E731
            eventually(gave_up, what="the crash loop to be reported")
            # Nothing is loaded again after that.
            with self.assertRaises(AssertionError):
                eventually(lambda: web_processes(quillet), timeout=3, what="no new web process")
            self.assertEqual(len(gave_up()), 1)
            self.assertIsNone(quillet.process.poll())
        finally:
            quillet.stop()
            monitor.terminate()
        notified = monitor.communicate(timeout=10)[0]
        self.assertEqual(notified.count("keep stopping"), 1, notified)


if __name__ == "__main__":
    unittest.main()
