#!/usr/bin/env python3
"""A feed that has stopped answering: takes every connection on 127.0.0.1 and never says a word.

usage: silent-feed.py SECONDS

Prints "listening on http://127.0.0.1:PORT" once it listens, holds every connection it accepts
and ends after SECONDS (at most 600). Loopback only.
"""
import selectors
import socket
import sys
import time

seconds = min(float(sys.argv[1]), 600)
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(4096)
listener.setblocking(False)
print(f"listening on http://127.0.0.1:{listener.getsockname()[1]}", flush=True)
selector = selectors.DefaultSelector()
selector.register(listener, selectors.EVENT_READ)
held = []
end = time.monotonic() + seconds
while time.monotonic() < end:
    for _ in selector.select(timeout=0.1):
        try:
            connection, _ = listener.accept()
            held.append(connection)
        except BlockingIOError:
            pass
