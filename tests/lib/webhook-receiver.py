#!/usr/bin/env python3
"""A webhook receiver for Alertmanager in the end-to-end tests: listens on 127.0.0.1 on a free
port, prints "listening on http://127.0.0.1:PORT" on standard error, and appends the body of each
POST, on one line, to FILE, answering 200.
Usage: webhook-receiver.py FILE"""
import http.server
import sys

out_path = sys.argv[1]


class Receiver(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(out_path, "ab") as out:
            out.write(body.replace(b"\n", b" ") + b"\n")
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, format, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Receiver)
print(f"listening on http://127.0.0.1:{server.server_port}", file=sys.stderr, flush=True)
server.serve_forever()
