# SPDX-License-Identifier: GPL-3.0-or-later
"""What the screenshot scripts share: where the pictures go, how long a view takes to paint,
and the picture of a window or of the screen around one.
"""

import sys
import time
from pathlib import Path

from harness import eventually, run

THEMES = ("light", "dark")
# A view's first paint in software rendering can take seconds on a busy machine.
FIRST_PAINT_SECONDS = 10
# A change on a page can take a moment to reach the screen in software rendering.
SETTLE_SECONDS = 2


def output_folder(default):
    """The folder named first on the command line, else `default`; created if missing."""
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else default)
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def window_named(title):
    """The X window id of the (first) window with exactly this title, waiting for it."""
    return eventually(lambda: run("xdotool", "search", "--name", f"^{title}$").split(), what=title)[0]


def wait_first_paint(seconds=FIRST_PAINT_SECONDS):
    time.sleep(seconds)


def shoot_window(window, path, settle=SETTLE_SECONDS):
    """The window's own picture, after the page had `settle` seconds to paint."""
    time.sleep(settle)
    run("import", "-silent", "-window", window, str(path))
    print(path)
    return path


def shoot_screen(path, x, y, width, height):
    """The composited screen in the box, as the user sees it."""
    run("import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{max(0, x)}+{max(0, y)}", str(path))
    print(path)
    return path
