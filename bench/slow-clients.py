#!/usr/bin/env python3
"""Holds slow clients against an HTTP server on 127.0.0.1 for a bounded time.

usage: slow-clients.py PORT SECONDS [--dripping N] [--idle N] [--interval S]

Opens N dripping clients, each sending one byte of a request every S seconds (default 200, 2 s),
and N idle clients that connect and send nothing (default 1000). A connection the server closes
is opened again, so that the crowd stays the same size. Prints "holding" once every connection is
open, and at the end how many the server closed. Loopback only; at most 5000 clients, 600 s.
"""
import argparse
import selectors
import signal
import socket
import sys
import time

REQUEST = (b"GET /feed/CurrentValues.aspx?cc=OMBA&up=084E0343A0486FF05530DF6C705C8BB4"
           b"&imei=351266000398976 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")


class Client:
    def __init__(self, port, dripping):
        self.port, self.dripping = port, dripping
        self.sock, self.sent = None, 0

    def open(self, selector):
        self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        self.sock.setblocking(False)
        self.sent = 0
        selector.register(self.sock, selectors.EVENT_READ, self)

    def close(self, selector):
        selector.unregister(self.sock)
        self.sock.close()

    def drip(self):
        try:
            self.sock.send(REQUEST[self.sent % len(REQUEST):][:1])
            self.sent += 1
        except OSError:
            pass  # the read side notices the closed connection


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("port", type=int)
    parser.add_argument("seconds", type=float)
    parser.add_argument("--dripping", type=int, default=200)
    parser.add_argument("--idle", type=int, default=1000)
    parser.add_argument("--interval", type=float, default=2.0)
    args = parser.parse_args()
    if args.dripping + args.idle > 5000 or args.seconds > 600 or args.interval <= 0:
        sys.exit("slow-clients: at most 5000 clients and 600 seconds")

    selector = selectors.DefaultSelector()
    clients = [Client(args.port, True) for _ in range(args.dripping)]
    clients += [Client(args.port, False) for _ in range(args.idle)]
    for client in clients:
        client.open(selector)
    print(f"holding {args.dripping} dripping and {args.idle} idle connections", flush=True)

    closed = {True: 0, False: 0}
    failed = 0
    end = [time.monotonic() + args.seconds]

    def finish(*_):
        end[0] = 0.0  # a signal ends the run early, with its summary

    signal.signal(signal.SIGTERM, finish)
    signal.signal(signal.SIGINT, finish)
    next_drip = time.monotonic()
    while (now := time.monotonic()) < end[0]:
        if now >= next_drip:
            for client in clients:
                if client.dripping:
                    client.drip()
            next_drip = now + args.interval
        for key, _ in selector.select(timeout=max(0.0, min(next_drip, end[0]) - time.monotonic())):
            client = key.data
            try:
                data = client.sock.recv(65536)
            except OSError:
                data = b""
            if data:
                continue  # an answer (or refusal) to a request that arrived whole: ignored
            closed[client.dripping] += 1
            client.close(selector)
            try:
                client.open(selector)
            except OSError:
                failed += 1
                clients.remove(client)
    for client in clients:
        client.close(selector)
    print(f"closed by the server and opened again: dripping {closed[True]}, idle {closed[False]}; "
          f"failed to reconnect: {failed}", flush=True)


if __name__ == "__main__":
    main()
