# SPDX-License-Identifier: GPL-3.0-or-later
"""Saves screenshots of the real update window and the settings window's Updates section, light
and dark.

    QUILLET_BUILD=build e2e/session.sh python3 e2e/update/screenshots.py [folder]

The window's failed check is the real core's answer (no manifest is reachable). For the other states (an update with
release notes, a download in progress, a failed install) the script puts a scripted updater in
front of the page's bridge inside the running window and starts the page again, so those
pictures show the real page in the real web view, with the updater's answers scripted.
The pictures go to the folder (default /tmp/quillet-update-app-shots).
"""

import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import SETTINGS_TITLE, eventually  # noqa: E402
from shots import THEMES, output_folder, shoot_window, wait_first_paint  # noqa: E402
from test_update_window import UNREACHABLE, UPDATE_TITLE, open_update_window, start, windows  # noqa: E402

NOTES = ("## Added\n- Dark mode for the settings window\n- Templates can be exported to a file\n"
         "## Fixed\n- A crash when the clipboard held an image\n- The panel no longer flickers on open\n"
         "## Improved\n- Faster start-up on slow disks")

# Answers the updater's calls itself and passes everything else to the core. `mode` picks how
# it goes: a check that never answers ("hang"), two chunks of the download and then nothing
# ("download"), or a refused download ("fail").
SCRIPTED_UPDATER = """
const handler = window.webkit.messageHandlers.quillet;
// The engine hands out the same handler object only while something holds on to it.
(window.__scriptedHandlers ??= []).push(handler);
const real = { postMessage: handler.postMessage.bind(handler) };
const deliver = (channel, seq, message) => window.__quilletBridge.deliver({ type: 'channel', channel, seq, message });
handler.postMessage = async (text) => {
    const call = JSON.parse(text);
    if (call.name === 'updater.check') {
      if (MODE === 'hang') return new Promise(() => {});
      return JSON.stringify({ ok: { handle: 1, version: '0.7.0', currentVersion: '0.6.0', date: null, body: NOTES } });
    }
    if (call.name === 'updater.close') return JSON.stringify({ ok: null });
    if (call.name === 'updater.downloadAndInstall') {
      const channel = call.args.channel.__quilletChannel;
      if (MODE === 'fail') return JSON.stringify({ err: 'the signature does not match the archive (minisign, Ed25519)' });
      deliver(channel, 0, { event: 'Started', contentLength: 6400000 });
      deliver(channel, 1, { event: 'Progress', chunkLength: 2750000 });
      return new Promise(() => {});
    }
    return real.postMessage(text);
};
"""

# Starts the update page again, so that it checks through the scripted updater.
REMOUNT = """
document.getElementById('app').replaceChildren();
const entry = document.querySelector('script[type=module]').src;
await import(entry + '?again=' + MODE);
return true;
"""


def scripted(mode):
    return SCRIPTED_UPDATER.replace("NOTES", json.dumps(NOTES)).replace("MODE", json.dumps(mode))


def shoot(window, path):
    # Software rendering on a busy machine can paint seconds after the page changed.
    shoot_window(window, path, settle=5)


def main():
    folder = output_folder("/tmp/quillet-update-app-shots")
    for theme in THEMES:
        quillet = start(UNREACHABLE, {"theme": theme, "autoCheckUpdates": False})
        try:
            open_update_window(quillet)
            window = eventually(lambda: windows(UPDATE_TITLE))[0]
            page = lambda body: quillet.script(body, window=UPDATE_TITLE)  # noqa: E731
            # A view's first paint in software rendering can take seconds on a busy machine, and
            # a hook script run in the page before it has painted holds the paint back here.
            wait_first_paint(15)
            eventually(lambda: page("return document.querySelector('main')?.dataset.state") == "error")
            shoot(window, folder / f"update-check-error-{theme}.png")

            page(scripted("hang") + REMOUNT.replace("MODE", json.dumps("hang")))
            eventually(lambda: page("return document.querySelector('main')?.dataset.state") == "loading")
            shoot(window, folder / f"update-loading-{theme}.png")

            for mode in ("download", "fail"):
                # The scripted download never ends, so its window keeps the install lock.
                quillet.invoke("install_lock_release")
                page(scripted(mode) + REMOUNT.replace("MODE", json.dumps(mode)))
                eventually(lambda: page("return document.querySelector('main')?.dataset.state") == "ready")
                if mode == "download":
                    shoot(window, folder / f"update-ready-{theme}.png")
                page("document.querySelector('button.install').click(); return true")
                expected = "downloading" if mode == "download" else "error"
                eventually(lambda: page("return document.querySelector('main')?.dataset.state") == expected)
                shoot(window, folder / f"update-{'downloading' if mode == 'download' else 'install-error'}-{theme}.png")

            quillet.open_settings()
            settings = eventually(lambda: windows(SETTINGS_TITLE))[0]
            quillet.script("""[...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === 'Updates').click();
                return true""", window=SETTINGS_TITLE)
            wait_first_paint(6)
            shoot(settings, folder / f"settings-updates-{theme}.png")
            quillet.script("document.querySelector('button.check').click(); return true", window=SETTINGS_TITLE)
            eventually(lambda: quillet.script("return !!document.querySelector('[role=alert]')", window=SETTINGS_TITLE))
            shoot(settings, folder / f"settings-updates-check-error-{theme}.png")
            quillet.invoke("install_lock_release")
            quillet.script(scripted("download") + "document.querySelector('button.check').click(); return true",
                           window=SETTINGS_TITLE)
            eventually(lambda: quillet.script("return !!document.querySelector('[data-testid=update-card]')",
                                              window=SETTINGS_TITLE))
            shoot(settings, folder / f"settings-updates-found-{theme}.png")
            quillet.script("document.querySelector('button.install').click(); return true", window=SETTINGS_TITLE)
            eventually(lambda: quillet.script("return !!document.querySelector('[role=progressbar]')",
                                              window=SETTINGS_TITLE))
            shoot(settings, folder / f"settings-updates-downloading-{theme}.png")
        finally:
            quillet.stop()


if __name__ == "__main__":
    main()
