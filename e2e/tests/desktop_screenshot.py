# SPDX-License-Identifier: GPL-3.0-or-later
"""Screenshots of KWin and GNOME Shell through their own D-Bus interfaces.
    python3 desktop_screenshot.py kde|gnome OUTPUT.png
KWin answers only a program that a desktop file names (the KDE session runs this with its own
copy of the interpreter); GNOME Shell answers a caller that owns org.gnome.Screenshot."""

import os
import struct
import sys
import zlib

from gi.repository import Gio, GLib


def write_png(path, width, height, rows):
    """`rows`: one bytes object of RGB pixels per row."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def kde(path):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    read_end, write_end = os.pipe()
    fds = Gio.UnixFDList.new()
    index = fds.append(write_end)
    os.close(write_end)
    reply, _ = bus.call_with_unix_fd_list_sync(
        "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureActiveScreen",
        GLib.Variant("(a{sv}h)", ({"native-resolution": GLib.Variant("b", True)}, index)),
        GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 20000, fds, None)
    # The list keeps its own copy of the pipe's write end: closed, so that the end of the
    # picture reads as the end of the pipe.
    for fd in fds.steal_fds():
        os.close(fd)
    info = reply.unpack()[0]
    data = b""
    while True:
        part = os.read(read_end, 1 << 20)
        if not part:
            break
        data += part
    os.close(read_end)
    width, height, stride = info["width"], info["height"], info["stride"]
    # QImage's 32-bit formats: B, G, R, A in memory on little-endian machines.
    rows = []
    for y in range(height):
        line = data[y * stride:y * stride + width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        rows.append(bytes(rgb))
    write_png(path, width, height, rows)


def gnome(path):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                  GLib.Variant("(su)", ("org.gnome.Screenshot", 4)), None, Gio.DBusCallFlags.NONE, 5000, None)
    ok, written = bus.call_sync(
        "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot", "Screenshot",
        GLib.Variant("(bbs)", (False, False, os.path.abspath(path))), GLib.VariantType("(bs)"),
        Gio.DBusCallFlags.NONE, 20000, None).unpack()
    if not ok:
        raise SystemExit(f"GNOME Shell took no screenshot ({written})")


if __name__ == "__main__":
    {"kde": kde, "gnome": gnome}[sys.argv[1]](sys.argv[2])
