# SPDX-License-Identifier: GPL-3.0-or-later
"""The whole loop through the real panel page: a selection in another application, the hotkey,
a template run with Return, the result streamed into the panel and pasted back.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/panel --pattern 'test_*.py'
"""

import json
import sys
import threading
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import Quillet, Target, active_window, eventually, press  # noqa: E402
from local_http import LocalServer, QuietHandler, chat_event  # noqa: E402

MARKER = "\U0001F9EA"
RATE_LIMITED_MODEL = "busy-model"


class FakeModelServer(LocalServer):
    """An OpenAI-compatible chat endpoint on 127.0.0.1 that streams a fixed answer.

    The answer's first piece is sent at once; the rest waits until `release()`, so a test can
    look at the panel while the text is still streaming. Requests for RATE_LIMITED_MODEL get 429.
    """

    def __init__(self, pieces):
        self.pieces = pieces
        self.requests = []
        self.released = threading.Event()
        server = self

        class Handler(QuietHandler):
            def do_POST(self):
                body = self.read_json()
                server.requests.append({"path": self.path, "body": body})
                if body.get("model") == RATE_LIMITED_MODEL:
                    return self.send_json(429, {"error": {"message": "Rate limit reached, slow down"}})
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                for index, piece in enumerate(server.pieces):
                    if index == 1:
                        server.released.wait(30)
                    self.chunk(chat_event(piece))
                self.chunk("data: [DONE]\n\n")
                self.wfile.write(b"0\r\n\r\n")

            def chunk(self, text):
                data = text.encode()
                self.wfile.write(f"{len(data):x}\r\n".encode() + data + b"\r\n")
                self.wfile.flush()

        super().__init__(Handler)

    def release(self):
        self.released.set()

    def stop(self):
        self.release()
        super().stop()


class PanelLoopTest(unittest.TestCase):
    def setUp(self):
        self.target = Target("hello brave new world")
        self.quillet = None

    def tearDown(self):
        if self.quillet:
            self.quillet.stop()
        self.target.quit()

    def page(self, expression):
        return self.quillet.script(f"return {expression}")

    def summon_over_the_whole_text(self):
        """Selects the target's whole text, presses the hotkey and waits for it in the panel's input."""
        text = self.target.text()
        self.target.select(0, len(text))
        self.target.focus()
        gen = self.quillet.summon()
        self.assertEqual(self.quillet.event("quillet://selection-ready", gen)["selection"], text)
        eventually(lambda: self.page("document.querySelector('textarea.input').value") == text,
                   what="the selection in the panel's input")
        panel = self.quillet.panel_window()
        eventually(lambda: active_window() == panel, what="the panel to have the keyboard")

    def test_emojicrypt_encodes_into_the_target_and_decodes_back(self):
        self.quillet = Quillet({"defaultTemplateId": "emojicrypt", "autoPasteBack": True})
        original = self.target.text()

        self.summon_over_the_whole_text()
        press("Return")
        payload = eventually(lambda: self.target.text() if self.target.text().startswith(MARKER) else None,
                             what="the encoded text pasted into the target")
        self.assertNotIn("hello", payload)
        eventually(lambda: not self.quillet.panel_visible(), what="the panel to hide after pasting")

        self.summon_over_the_whole_text()
        press("Return")
        eventually(lambda: self.target.text() == original, what="the decoded text pasted into the target")

    def llm_config(self, server, primary_model, fallback=None):
        return {
            "defaultTemplateId": "fix",
            "primary": {"provider": "openai-compat", "model": primary_model},
            "fallback": fallback,
            "providerConfigs": {"openai-compat": {"baseUrl": server.url}, "lmstudio": {"baseUrl": server.url}},
        }

    def test_a_model_streams_into_the_panel_then_ctrl_return_pastes_it(self):
        server = FakeModelServer(["The quick brown fox ", "jumps over the lazy dog."])
        try:
            self.quillet = Quillet(self.llm_config(server, "fake-model"))
            self.target.set_text("teh quick brown fox jump over lazy dog")
            self.summon_over_the_whole_text()
            press("Return")
            eventually(lambda: self.page("document.querySelector('.result .text')?.textContent") == "The quick brown fox ",
                       what="the first streamed piece in the panel")
            self.assertEqual(self.page("document.querySelectorAll('.result .caret').length"), 1)
            server.release()
            result = "The quick brown fox jumps over the lazy dog."
            eventually(lambda: self.page("document.querySelector('.footer .copied')?.textContent") == "Copied",
                       what="the Copied pill")
            self.assertEqual(self.page("document.querySelector('.result .text').textContent"), result)
            self.assertEqual(self.page("document.querySelectorAll('.fallback').length"), 0)
            self.assertEqual(self.target.text(), "teh quick brown fox jump over lazy dog", "no paste without asking")

            press("ctrl+Return")
            eventually(lambda: self.target.text() == result, what="the result pasted into the target")
            eventually(lambda: not self.quillet.panel_visible(), what="the panel to hide after pasting")

            request = server.requests[0]
            self.assertEqual(request["path"], "/v1/chat/completions")
            self.assertEqual(request["body"]["model"], "fake-model")
            self.assertEqual(request["body"]["messages"][1]["content"], "teh quick brown fox jump over lazy dog")
            self.assertEqual(request["body"]["temperature"], 0.3)
            history = json.loads(self.quillet.invoke("history_read")[1])
            self.assertEqual(history[0]["output"], result)
        finally:
            server.stop()

    def test_a_rate_limited_primary_falls_back_and_says_so(self):
        server = FakeModelServer(["Fallback ", "answer."])
        server.release()
        try:
            fallback = {"provider": "lmstudio", "model": "spare-model"}
            self.quillet = Quillet(self.llm_config(server, RATE_LIMITED_MODEL, fallback))
            self.summon_over_the_whole_text()
            press("Return")
            eventually(lambda: self.page("document.querySelector('.fallback')?.textContent") == "via fallback",
                       what="the via fallback badge")
            self.assertEqual(self.page("document.querySelector('.result .text').textContent"), "Fallback answer.")
            self.assertEqual([r["body"]["model"] for r in server.requests], [RATE_LIMITED_MODEL, "spare-model"])
        finally:
            server.stop()


if __name__ == "__main__":
    unittest.main()
