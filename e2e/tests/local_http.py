# SPDX-License-Identifier: GPL-3.0-or-later
"""HTTP servers for the tests, on 127.0.0.1 only, each serving from a thread of its own."""

import json
import threading
from http.server import BaseHTTPRequestHandler, SimpleHTTPRequestHandler, ThreadingHTTPServer


class QuietHandler(BaseHTTPRequestHandler):
    """A request handler that keeps the test output clean and answers whole bodies."""

    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_json(self):
        return json.loads(self.rfile.read(int(self.headers["Content-Length"])))

    def send_body(self, status, body, kind="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_json(self, status, value):
        self.send_body(status, json.dumps(value).encode())

    def send_chat_stream(self, pieces):
        """A streamed chat answer the OpenAI way, every piece in one body."""
        self.send_body(200, "".join(map(chat_event, pieces)).encode() + b"data: [DONE]\n\n", "text/event-stream")


class QuietFileHandler(SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def chat_event(piece):
    return f"data: {json.dumps({'choices': [{'index': 0, 'delta': {'content': piece}}]})}\n\n"


class LocalServer:
    """Serves `handler` on 127.0.0.1 (a free port unless `port` is given) until `stop`."""

    def __init__(self, handler, port=0):
        self.httpd = ThreadingHTTPServer(("127.0.0.1", port), handler)
        self.port = self.httpd.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
