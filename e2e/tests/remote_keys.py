# SPDX-License-Identifier: GPL-3.0-or-later
"""Key presses on KWin and GNOME Shell as a user's keyboard makes them: through the desktop's
remote-desktop interface, which both compositors treat as real input (global shortcuts
included). KDE: the portal's RemoteDesktop, which starts keyboard sessions without a dialog.
GNOME: Mutter's own org.gnome.Mutter.RemoteDesktop, which asks nobody."""

import time

from gi.repository import Gio, GLib

# Linux input key codes.
KEYS = {"ctrl": 29, "shift": 42, "alt": 56, "super": 125, "space": 57, "return": 28, "escape": 1,
        "a": 30, "c": 46, "v": 47, "q": 16, "w": 17, "tab": 15, "f4": 62}
PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"


def _bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def _portal_request(bus, method, args, token):
    """Calls a portal method that answers through a Request's Response signal."""
    sender = bus.get_unique_name()[1:].replace(".", "_")
    path = f"{PORTAL_PATH}/request/{sender}/{token}"
    answer = {}
    loop = GLib.MainLoop()

    def on_response(_bus, _sender, _path, _iface, _signal, params):
        answer["code"], answer["results"] = params.unpack()
        loop.quit()

    sub = bus.signal_subscribe(None, "org.freedesktop.portal.Request", "Response", path, None,
                               Gio.DBusSignalFlags.NONE, on_response)
    bus.call_sync(PORTAL, PORTAL_PATH, "org.freedesktop.portal.RemoteDesktop", method, args,
                  GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 10000, None)
    GLib.timeout_add_seconds(15, loop.quit)
    loop.run()
    bus.signal_unsubscribe(sub)
    if answer.get("code") != 0:
        raise AssertionError(f"the remote-desktop portal refused {method}: {answer}")
    return answer["results"]


class PortalKeyboard:
    """KDE: one remote-desktop session for the whole test run."""

    def __init__(self):
        self.bus = _bus()
        created = _portal_request(self.bus, "CreateSession", GLib.Variant("(a{sv})", ({
            "handle_token": GLib.Variant("s", "t1"), "session_handle_token": GLib.Variant("s", "keys")},)), "t1")
        self.session = created["session_handle"]
        _portal_request(self.bus, "SelectDevices", GLib.Variant("(oa{sv})", (self.session, {
            "handle_token": GLib.Variant("s", "t2"), "types": GLib.Variant("u", 1)})), "t2")
        _portal_request(self.bus, "Start", GLib.Variant("(osa{sv})", (self.session, "", {
            "handle_token": GLib.Variant("s", "t3")})), "t3")

    def key(self, code, down):
        self.bus.call_sync(PORTAL, PORTAL_PATH, "org.freedesktop.portal.RemoteDesktop", "NotifyKeyboardKeycode",
                           GLib.Variant("(oa{sv}iu)", (self.session, {}, code, 1 if down else 0)),
                           None, Gio.DBusCallFlags.NONE, 5000, None)


_portal_keyboard = None


def portal_keyboard():
    """The test run's one KDE remote-desktop session: the portal refuses a second session under
    the same handle token from this connection."""
    global _portal_keyboard
    if _portal_keyboard is None:
        _portal_keyboard = PortalKeyboard()
    return _portal_keyboard


class MutterKeyboard:
    """GNOME: a session of Mutter's remote desktop, which needs no screen cast for keys."""

    def __init__(self):
        self.bus = _bus()
        self.session = self.bus.call_sync(
            "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
            "CreateSession", None, GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
        self._call("Start", None)

    def _call(self, method, args):
        self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", self.session, "org.gnome.Mutter.RemoteDesktop.Session",
                           method, args, None, Gio.DBusCallFlags.NONE, 5000, None)

    def key(self, code, down):
        self._call("NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, down)))


def chord(keyboard, *names):
    """Presses the keys in order and lets go of them in reverse, as fingers do."""
    codes = [KEYS[name] for name in names]
    for code in codes:
        keyboard.key(code, True)
        time.sleep(0.02)
    for code in reversed(codes):
        keyboard.key(code, False)
        time.sleep(0.02)
