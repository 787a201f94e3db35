# SPDX-License-Identifier: GPL-3.0-or-later
"""Model servers for the tests, on 127.0.0.1, that behave like the real ones where it matters:
they answer only their real paths (404 with a one-line message for anything else), list their
models, stream chat answers the way their protocol does, and ask for a key only when given one.
Every request is recorded with its path and credential headers."""

import json
import socket

from local_http import LocalServer, QuietHandler

TEST_QUESTION = "Reply with the single word: ok"


def anthropic_stream(pieces):
    """A streamed Anthropic messages answer, every piece in one body."""
    events = [("message_start", {"type": "message_start", "message": {"id": "msg_1", "role": "assistant"}}),
              ("content_block_start", {"type": "content_block_start", "index": 0,
                                       "content_block": {"type": "text", "text": ""}})]
    events += [("content_block_delta", {"type": "content_block_delta", "index": 0,
                                        "delta": {"type": "text_delta", "text": p}}) for p in pieces]
    events += [("content_block_stop", {"type": "content_block_stop", "index": 0}),
               ("message_stop", {"type": "message_stop"})]
    return "".join(f"event: {name}\ndata: {json.dumps(data)}\n\n" for name, data in events).encode()


class FakeModelServer(LocalServer):
    """One model server. `protocol` is "openai", "anthropic" or "ollama" (OpenAI chat, models
    listed at Ollama's own /api/tags); with `key`, every request without that key is refused
    with 401; `answer` is the chat reply to anything but the test question."""

    def __init__(self, protocol="openai", key=None, models=("fake-model", "fake-model-large"), answer="", port=0):
        self.requests = []
        self.protocol = protocol
        server = self
        chat_path = "/v1/messages" if protocol == "anthropic" else "/v1/chat/completions"
        list_path = "/api/tags" if protocol == "ollama" else "/v1/models"

        class Handler(QuietHandler):
            def record(self, body=None):
                server.requests.append({
                    "method": self.command, "path": self.path, "body": body,
                    "auth": self.headers.get("Authorization"), "x-api-key": self.headers.get("x-api-key"),
                    "anthropic-version": self.headers.get("anthropic-version"),
                })

            def refused(self):
                sent = self.headers.get("x-api-key") if protocol == "anthropic" else self.headers.get("Authorization")
                wanted = key if protocol == "anthropic" else f"Bearer {key}"
                if key is None or sent == wanted:
                    return False
                message = "Incorrect API key provided" if sent else "Missing API key"
                self.send_json(401, {"error": {"message": message, "type": "authentication_error"}})
                return True

            def unknown(self):
                self.send_body(404, f"Unknown request URL: {self.command} {self.path}\nSee the docs.".encode(),
                               "text/plain")

            def do_GET(self):
                self.record()
                if self.path != list_path:
                    return self.unknown()
                if self.refused():
                    return
                if protocol == "ollama":
                    self.send_json(200, {"models": [{"name": m, "model": m} for m in models]})
                else:
                    self.send_json(200, {"object": "list", "data": [{"id": m, "object": "model"} for m in models]})

            def do_POST(self):
                body = self.read_json() if self.headers.get("Content-Length") else None
                self.record(body)
                if self.path != chat_path:
                    return self.unknown()
                if self.refused():
                    return
                question = body["messages"][-1]["content"]
                text = "ok" if question == TEST_QUESTION else answer
                pieces = [text[:9], text[9:]]
                if protocol == "anthropic":
                    self.send_body(200, anthropic_stream(pieces), "text/event-stream")
                else:
                    self.send_chat_stream(pieces)

        super().__init__(Handler, port=port)

    def chats(self):
        return [r for r in self.requests if r["method"] == "POST"]

    def listings(self):
        return [r for r in self.requests if r["method"] == "GET"]


def port_is_free(port):
    """Whether a server could listen on 127.0.0.1:port now."""
    with socket.socket() as probe:
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True

