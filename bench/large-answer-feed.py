#!/usr/bin/env python3
"""A feed on loopback that answers every request with one current-values document of about SIZE
MiB: 32767 channels of each kind (the most a report lists), their labels long enough to reach the
size. Prints "listening on http://127.0.0.1:PORT" on standard error.
Usage: large-answer-feed.py SIZE_MIB"""
import http.server
import socketserver
import sys

KINDS = 32767


def document(size_mib, pad=None):
    if pad is None:
        # The size without filler, then the filler that makes up the rest, spread over the labels.
        bare = len(document(0, 0))
        pad = max(0, ((size_mib << 20) - bare) // (4 * KINDS))
    filler = "x" * pad
    parts = ['<?xml version="1.0" encoding="utf-8"?>\n<Risposta><Impianto nome="Impianto di prova">'
             "<Campionamento>22/12/26 10:15:00</Campionamento>\n"]
    for i in range(KINDS):
        n = str(i)
        parts.append('<IngressoAnalogico nome="Ingresso ' + n + " " + filler + '"><Valore>' + str(i % 1000) +
                     ".25</Valore><UnitaM>bar</UnitaM></IngressoAnalogico>\n")
        parts.append('<IngressoDigitale nome="Ingresso digitale ' + n + " " + filler + '"><Valore>' + str(i % 2) +
                     "</Valore></IngressoDigitale>\n")
        parts.append('<UscitaDigitale nome="Uscita digitale ' + n + " " + filler + '"><Valore>' + str((i + 1) % 2) +
                     "</Valore></UscitaDigitale>\n")
        parts.append('<Contatore nome="Contatore ' + n + " " + filler + '"><Valore>' + str(i * 7) + "</Valore><Parziale>" +
                     str(i % 97) + "</Parziale><UnitaM>m3</UnitaM></Contatore>\n")
    parts.append("</Impianto></Risposta>\n")
    return "".join(parts).encode()


BODY = document(int(sys.argv[1]))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(BODY)))
        self.end_headers()
        self.wfile.write(BODY)

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print("answer of %d bytes" % len(BODY), file=sys.stderr)
print("listening on http://127.0.0.1:%d" % server.server_address[1], file=sys.stderr, flush=True)
server.serve_forever()
