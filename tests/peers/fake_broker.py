#!/usr/bin/python3
"""A scripted broker HTTP API for tests: answers configured routes on 127.0.0.1 and records
every request it receives so a test can read back exactly what went over the wire.

Usage: fake_broker.py [--routes FILE] [--tls CERT KEY]
Prints "PORT n" (and " TLSPORT m" with --tls) on one line, then serves until SIGTERM or until
its standard input closes.

Routes are a JSON object keyed "METHOD /path" (the path without its query). Each value holds
"status", "headers" (object), "body" (text or JSON value), "delay_ms", "date" ("default",
"none", "lower" or a fixed text), "body_bytes" (a body of that many bytes) or "sequence" (a
list of such answers given in turn, the last one repeated).

Control routes: GET /_control/requests, POST /_control/routes (replaces or adds routes),
GET /_control/stats (most concurrent requests per route), POST /_control/reset (drops the
recorded requests).
"""
import argparse
import email.utils
import json
import signal
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class State:
    def __init__(self, routes):
        self.lock = threading.Lock()
        self.routes = dict(routes)
        self.turns = {}
        self.requests = []
        self.active = {}
        self.peak = {}

    def answer_for(self, key):
        with self.lock:
            route = self.routes.get(key)
            if route is None:
                return None
            seq = route.get("sequence")
            if seq:
                turn = self.turns.get(key, 0)
                self.turns[key] = turn + 1
                return seq[min(turn, len(seq) - 1)]
            return route

    def enter(self, key):
        with self.lock:
            self.active[key] = self.active.get(key, 0) + 1
            self.peak[key] = max(self.peak.get(key, 0), self.active[key])

    def leave(self, key):
        with self.lock:
            self.active[key] -= 1


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = None

    def log_message(self, fmt, *args):
        pass

    def _send(self, status, body, headers=(), date="default"):
        self.send_response_only(status)
        if date == "default":
            self.send_header("Date", self.date_time_string())
        elif date == "lower":
            self.send_header("date", self.date_time_string())
        elif date != "none":
            self.send_header("Date", date)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _handle(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        path = self.path.split("?", 1)[0]
        if path.startswith("/_control/"):
            return self._control(path, body)
        key = self.command + " " + path
        with self.state.lock:
            self.state.requests.append({
                "method": self.command,
                "target": self.path,
                "headers": ["%s: %s" % (k, v) for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace"),
                "time": time.time(),
            })
        answer = self.state.answer_for(key)
        if answer is None:
            return self._send(404, b'{"errorCode":"no route"}')
        self.state.enter(key)
        try:
            delay = answer.get("delay_ms", 0)
            if delay:
                time.sleep(delay / 1000.0)
            if "body_bytes" in answer:
                out = b"x" * int(answer["body_bytes"])
            else:
                out = answer.get("body", "")
                if not isinstance(out, str):
                    out = json.dumps(out)
                out = out.encode("utf-8")
            headers = list(answer.get("headers", {}).items())
            self._send(int(answer.get("status", 200)), out, headers, answer.get("date", "default"))
        finally:
            self.state.leave(key)

    def _control(self, path, body):
        if path == "/_control/requests":
            with self.state.lock:
                out = json.dumps(self.state.requests)
        elif path == "/_control/stats":
            with self.state.lock:
                out = json.dumps(self.state.peak)
        elif path == "/_control/routes" and self.command == "POST":
            routes = json.loads(body.decode("utf-8") or "{}")
            with self.state.lock:
                self.state.routes.update(routes)
                for key in routes:
                    self.state.turns.pop(key, None)
            out = "{}"
        elif path == "/_control/reset" and self.command == "POST":
            with self.state.lock:
                self.state.requests = []
                self.state.peak = {}
            out = "{}"
        else:
            return self._send(404, b"{}")
        self._send(200, out.encode("utf-8"), [("Content-Type", "application/json")])

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = _handle


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    routes = {}
    if args.routes:
        with open(args.routes, encoding="utf-8") as f:
            routes = json.load(f)
    Handler.state = State(routes)
    ThreadingHTTPServer.daemon_threads = True
    servers = [ThreadingHTTPServer(("127.0.0.1", 0), Handler)]
    line = "PORT %d" % servers[0].server_address[1]
    if args.tls:
        tls = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        tls.socket = context.wrap_socket(tls.socket, server_side=True)
        servers.append(tls)
        line += " TLSPORT %d" % tls.server_address[1]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(line, flush=True)

    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())

    def watch_stdin():
        sys.stdin.read()
        done.set()
    threading.Thread(target=watch_stdin, daemon=True).start()
    done.wait()
    for server in servers:
        server.shutdown()


if __name__ == "__main__":
    main()
