# SPDX-License-Identifier: GPL-3.0-or-later
"""A large response relayed to a page does not pile up in the core: the relay reads no faster
than the page takes the chunks in, so the core's memory stays flat for any body size.

    QUILLET_BUILD=build e2e/session.sh python3 -m unittest discover -s e2e/panel -t e2e/panel -p test_stream_memory.py -v
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import Quillet, eventually  # noqa: E402
from local_http import LocalServer, QuietHandler  # noqa: E402

BODY_BYTES = 256 * 1024 * 1024
BLOCK = b"x" * (64 * 1024)
# Far above what the relay holds back, far below the body.
GROWTH_BOUND_KB = 64 * 1024
CHANNEL = 987654


class LargeBody(QuietHandler):
    """BODY_BYTES of "x", as fast as the client reads them."""

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(BODY_BYTES))
        self.end_headers()
        try:
            for _ in range(BODY_BYTES // len(BLOCK)):
                self.wfile.write(BLOCK)
        except (BrokenPipeError, ConnectionResetError):
            pass


# Counts the chunks' characters for one channel and keeps nothing else of them.
COUNT_AND_START = """
const bridge = window.__quilletBridge;
window.__received = 0;
window.__ended = null;
const deliver = bridge.deliver;
bridge.deliver = (message) => {
  if (message.type === 'channel' && message.channel === %d) {
    const event = message.message;
    if (event.type === 'chunk') window.__received += event.data.length;
    if (event.type === 'done' || event.type === 'error') window.__ended = event;
    return;
  }
  return deliver(message);
};
const request = {kind: 'invoke', name: 'stream_request',
                 args: {req: {id: 'large', url: '%s', method: 'GET', headers: {}, body: null},
                        onEvent: {__quilletChannel: %d}}};
window.webkit.messageHandlers.quillet.postMessage(JSON.stringify(request));
return true;
"""


def resident_kb(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


class StreamMemoryTest(unittest.TestCase):
    def test_a_quarter_gigabyte_body_passes_through_the_core_in_bounded_memory(self):
        server = LocalServer(LargeBody)
        quillet = Quillet()
        try:
            pid = quillet.process.pid
            before = resident_kb(pid)
            quillet.script(COUNT_AND_START % (CHANNEL, server.url + "/large", CHANNEL))
            peaks = [before]

            def ended():
                peaks.append(resident_kb(pid))
                return quillet.script("return window.__ended")
            eventually(ended, timeout=180, step=0.1, what="the end of the response")
            peak = max(peaks)
            self.assertEqual(quillet.script("return window.__ended"), {"type": "done"})
            self.assertEqual(quillet.script("return window.__received"), BODY_BYTES)
            self.assertLess(peak - before, GROWTH_BOUND_KB,
                            f"the core grew by {(peak - before) // 1024} MB relaying {BODY_BYTES >> 20} MB")
        finally:
            quillet.stop()
            server.stop()


if __name__ == "__main__":
    unittest.main()
