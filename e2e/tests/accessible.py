# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives the page of one of Quillet's windows as a user would: finds its controls through the
accessible tree (AT-SPI sees into web views) and types through XTest.
"""

import sys

try:
    import gi
except ImportError:
    # A Python of its own (pyenv, a virtual environment) does not see Debian's python3-gi.
    sys.path.append("/usr/lib/python3/dist-packages")
    import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from harness import PATIENCE, eventually, run  # noqa: E402


# Roles a user operates: each needs a name a screen reader can say.
CONTROL_ROLES = {"push button", "toggle button", "radio button", "check box", "switch", "entry", "password text",
                 "combo box", "slider", "spin button", "link", "menu item", "page tab"}
# A list's items are choices only in a list box (also in its groups); in a plain list they are text.
CHOICE_LISTS = {"list box"}


class Window:
    """One top-level window of a process, seen through its accessible tree."""

    def __init__(self, pid, title):
        self.title = title
        self.root = eventually(lambda: self._frame(pid), what=f"the window {title}")

    def _frame(self, pid):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_process_id() != pid:
                continue
            for j in range(app.get_child_count()):
                frame = app.get_child_at_index(j)
                if frame is not None and frame.get_name() == self.title:
                    return frame
        return None

    def _search(self, node, role, name, depth=0, visible=True):
        if node is None or depth > 60:
            return None
        try:
            if node.get_role_name() == role and (name is None or node.get_name() == name) and (
                    not visible or self._visible(node)):
                return node
            count = node.get_child_count()
        except gi.repository.GLib.Error:
            return None
        for i in range(count):
            found = self._search(node.get_child_at_index(i), role, name, depth + 1, visible)
            if found is not None:
                return found
        return None

    @staticmethod
    def _visible(node):
        return node.get_state_set().contains(Atspi.StateType.VISIBLE)

    def find(self, role, name=None, timeout=PATIENCE):
        """The first visible element of the role (and accessible name), waiting for it."""
        return eventually(lambda: self._search(self.root, role, name), timeout=timeout,
                          what=f"{role} {name!r} in {self.title}")

    def controls(self):
        """(role, name, path) of every control on show, in the tree's order, which is the
        page's reading order; the path is the roles and names above it, for a message."""
        found = []

        def walk(node, path, depth, in_list_box=False):
            if node is None or depth > 60:
                return
            try:
                role, name = node.get_role_name(), (node.get_name() or "").strip()
                count = node.get_child_count()
                control = role in CONTROL_ROLES or (role == "list item" and in_list_box)
                if control and self._visible(node):
                    found.append((role, name, " > ".join(path)))
            except gi.repository.GLib.Error:
                return
            label = f"{role} {name!r}" if name else role
            for i in range(count):
                walk(node.get_child_at_index(i), path + [label], depth + 1,
                     (in_list_box or role in CHOICE_LISTS) and role != "list")

        walk(self.root, [], 0)
        return found

    def unnamed_controls(self):
        """Every control on show that a screen reader could only call by its role."""
        return [f"{role} in {path}" for role, name, path in self.controls() if not name]

    def gone(self, role, name):
        eventually(lambda: self._search(self.root, role, name) is None, what=f"{role} {name!r} to go")

    def press(self, role, name):
        """Activates a button (or another element with an action) by its accessible name."""
        element = self.find(role, name)
        Atspi.Action.do_action(element, 0)
        return element

    def type_into(self, role, name, text):
        """Focuses a field and types `text` into it through the keyboard."""
        field = self.find(role, name)
        Atspi.Component.grab_focus(field)
        eventually(lambda: field.get_state_set().contains(Atspi.StateType.FOCUSED), what=f"{name!r} focused")
        run("xdotool", "type", "--delay", "15", text)
        eventually(lambda: text in self.text_of(field), what=f"{text!r} typed into {name!r}")

    @staticmethod
    def text_of(element):
        return Atspi.Text.get_text(element, 0, Atspi.Text.get_character_count(element))

    def choose(self, combo_name, item_name):
        """Picks an entry of a drop-down list by typing the start of its name, as a user may."""
        # The accessible entries of a list drawn after the page loaded can be missing; the
        # keyboard reaches them all.
        combo = self.find("combo box", combo_name)
        Atspi.Component.grab_focus(combo)
        eventually(lambda: combo.get_state_set().contains(Atspi.StateType.FOCUSED), what=f"{combo_name!r} focused")
        run("xdotool", "type", "--delay", "40", item_name)
