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

from harness import PATIENCE, eventually, press, run  # noqa: E402


# Roles a user operates: each needs a name a screen reader can say.
CONTROL_ROLES = {"push button", "toggle button", "radio button", "check box", "switch", "entry", "password text",
                 "combo box", "slider", "spin button", "link", "menu item", "page tab"}
# A list's items are choices only in a list box (also in its groups); in a plain list they are text.
CHOICE_LISTS = {"list box"}
# Controls the arrow keys reach, not Tab: a list box's items (the focus may stay in the field that
# drives the list). A radio group's unchecked options are the other such case.
NOT_TAB_STOPS = {"list item"}

# What the page says of its focused element: "" when it is on show, else what hides it. For a
# request through the test hook, in the window's own page.
FOCUS_ON_SHOW = """
const element = document.activeElement;
if (!element || element === document.body) return 'nothing in the page has the focus';
const rect = element.getBoundingClientRect();
let box = {left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom};
for (let node = element; node; node = node.parentElement) {
  const style = getComputedStyle(node);
  if (style.visibility !== 'visible' || Number(style.opacity) < 0.1) return `${node.tagName} is transparent`;
  if (node !== element && (style.overflowX !== 'visible' || style.overflowY !== 'visible')) {
    const clip = node.getBoundingClientRect();
    box = {left: Math.max(box.left, clip.left), top: Math.max(box.top, clip.top),
           right: Math.min(box.right, clip.right), bottom: Math.min(box.bottom, clip.bottom)};
  }
}
box = {left: Math.max(box.left, 0), top: Math.max(box.top, 0),
       right: Math.min(box.right, innerWidth), bottom: Math.min(box.bottom, innerHeight)};
if (box.right - box.left < 2 || box.bottom - box.top < 2) return `${element.tagName} is out of sight`;
return '';
"""


def from_stop(stops, first):
    """The (role, name) of a Tab cycle's stops, starting at `first` where it is one of them."""
    order = [(role, name) for role, name, _ in stops]
    start = order.index(first) if first in order else 0
    return order[start:] + order[:start]


class Window:
    """One top-level window of a process, seen through its accessible tree."""

    def __init__(self, pid, title):
        self.title = title
        self.root = eventually(lambda: self._frame(pid), what=f"the window {title}")

    def within(self, role, name=None):
        """The same window seen only inside one of its elements (a dialog): its controls, Tab
        stops and searches."""
        part = Window.__new__(Window)
        part.title, part.root = f"{name or role} in {self.title}", self.find(role, name)
        return part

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

    def focused(self):
        """The element with the keyboard focus in this window (the deepest one that says so),
        or None while nothing in it has the focus."""
        def search(node, depth):
            if node is None or depth > 60:
                return None
            try:
                # The cached states would be those of the last look.
                node.clear_cache()
                holds = node.get_state_set().contains(Atspi.StateType.FOCUSED)
                count = node.get_child_count()
            except gi.repository.GLib.Error:
                return None
            for i in range(count):
                found = search(node.get_child_at_index(i), depth + 1)
                if found is not None:
                    return found
            return node if holds else None
        return search(self.root, 0)

    def _stop(self, node):
        """(role, name) of a Tab stop, or ("nothing", "") where no element holds the focus."""
        if node is None:
            return ("nothing", "")
        return (node.get_role_name(), (node.get_name() or "").strip())

    def _hidden(self, node):
        """Why the focused element is not on show in the window, or "" when it is."""
        if node is None:
            return "nothing has the focus"
        states = node.get_state_set()
        if not (states.contains(Atspi.StateType.VISIBLE) and states.contains(Atspi.StateType.SHOWING)):
            return "not showing"
        box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
        frame = Atspi.Component.get_extents(self.root, Atspi.CoordType.SCREEN)
        if box.width < 2 or box.height < 2:
            return f"{box.width}x{box.height}"
        if (box.x + box.width <= frame.x or box.y + box.height <= frame.y
                or box.x >= frame.x + frame.width or box.y >= frame.y + frame.height):
            return "outside the window"
        return ""

    def tab_cycle(self, keys="Tab", page_check=None, limit=200):
        """Presses `keys` through the keyboard until the focus comes back to the first stop it
        reached; returns each stop as (role, name, problem) in the order met. `problem` says why
        the stop was not on show (from the accessible tree, then from `page_check`, a function
        returning the page's own answer), "" when it was."""
        stops = []
        current = self._stop(self.focused())
        for _ in range(limit):
            before = current
            press(keys)
            node = eventually(lambda: self._moved(before), what=f"{keys} to move the focus from {before}")[0]
            current = self._stop(node)
            if stops and current == stops[0][:2]:
                return stops
            problem = self._hidden(node) or (page_check() if page_check and node is not None else "")
            stops.append((*current, problem))
        raise AssertionError(f"Tab never came back to {stops[0][:2]} in {self.title}: {stops}")

    def _moved(self, before):
        """[the focused element] once it is another than `before` (in a list, so that having
        none counts too)."""
        node = self.focused()
        return [node] if self._stop(node) != before else None

    def unreached_controls(self, stops):
        """Controls on show that take the keyboard focus but that Tab never reached: every one
        but a radio group's unchecked options, which the arrow keys reach."""
        reached = {(role, name) for role, name, _ in stops}
        missing = []

        def walk(node, depth):
            if node is None or depth > 60:
                return
            try:
                role, name = node.get_role_name(), (node.get_name() or "").strip()
                states = node.get_state_set()
                count = node.get_child_count()
            except gi.repository.GLib.Error:
                return
            takes_focus = all(states.contains(state) for state in (
                Atspi.StateType.FOCUSABLE, Atspi.StateType.ENABLED, Atspi.StateType.SHOWING))
            unchecked_radio = role == "radio button" and not states.contains(Atspi.StateType.CHECKED)
            if (role in CONTROL_ROLES and takes_focus and not unchecked_radio and role not in NOT_TAB_STOPS
                    and (role, name) not in reached):
                missing.append((role, name))
            for i in range(count):
                walk(node.get_child_at_index(i), depth + 1)

        walk(self.root, 0)
        return missing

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
