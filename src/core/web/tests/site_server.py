#!/usr/bin/env python3
"""Test peer of the web tests: a small HTTP/1.1 site on 127.0.0.1.

Prints its ephemeral port on the first line of standard output, then serves until killed:
  /_hits            the number of requests per path so far, as JSON (not counted itself)
  /raw/NAME         data/raw/NAME verbatim ("{PORT}" filled in), then closes; a NAME ending in
                    ".stall" holds the connection open instead until the client closes it
  /gen/...          answers made on the fly (the request echoed, endless, big, huge headers,
                    trickle, cuts)
  anything else     data/site/PATH ("{PORT}" filled in) with its length, or 404
"""
import json
import os
import socket
import socketserver
import sys
import threading
import time

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
hits = {}
hits_lock = threading.Lock()
port = 0


def fill(data):
    return data.replace(b"{PORT}", str(port).encode())


def answer(status, body, content_type="text/html; charset=utf-8", extra=""):
    head = "HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n%sConnection: close\r\n\r\n" % (
        status, content_type, len(body), extra)
    return head.encode() + body


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.settimeout(60)
        data = b""
        try:
            while b"\r\n\r\n" not in data and b"\n\n" not in data:
                piece = sock.recv(4096)
                if not piece or len(data) > 65536:
                    return
                data += piece
        except OSError:
            return
        line = data.split(b"\n", 1)[0].decode("latin-1").strip()
        parts = line.split(" ")
        if len(parts) < 2:
            return
        path = parts[1].split("?", 1)[0]
        if path == "/_hits":
            with hits_lock:
                body = json.dumps(hits).encode()
            sock.sendall(answer("200 OK", body, "application/json"))
            return
        with hits_lock:
            hits[path] = hits.get(path, 0) + 1
        try:
            if path.startswith("/gen/"):
                self.generate(sock, path[5:], data)
            elif path.startswith("/raw/"):
                self.raw(sock, path[5:])
            else:
                self.site(sock, path)
        except OSError:
            pass

    def site(self, sock, path):
        name = os.path.normpath(path.lstrip("/") or "index.html")
        full = os.path.join(DATA, "site", name)
        if name.startswith("..") or not os.path.isfile(full):
            sock.sendall(answer("404 Not Found", b"<html><body>missing</body></html>"))
            return
        with open(full, "rb") as f:
            body = fill(f.read())
        kind = "text/html; charset=utf-8"
        if name.endswith(".png"):
            kind = "image/png"
        elif name.endswith(".txt"):
            kind = "text/plain"
        sock.sendall(answer("200 OK", body, kind))

    def raw(self, sock, name):
        full = os.path.join(DATA, "raw", os.path.basename(name))
        if not os.path.isfile(full):
            sock.sendall(answer("404 Not Found", b"no such raw answer"))
            return
        with open(full, "rb") as f:
            sock.sendall(fill(f.read()))
        if name.endswith(".stall"):
            self.hold(sock)

    @staticmethod
    def hold(sock):
        # Keeps the connection open until the client closes it (or a minute passes).
        end = time.time() + 60
        while time.time() < end:
            try:
                if not sock.recv(4096):
                    return
            except socket.timeout:
                continue

    def generate(self, sock, what, request):
        head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
        if what.startswith("echo"):
            sock.sendall(answer("200 OK", request, "text/plain"))
        elif what == "endless":
            sock.sendall((head + "\r\n").encode())
            block = b"x" * 65536
            while True:
                sock.sendall(block)
        elif what.startswith("big/"):
            n = int(what[4:])
            sock.sendall((head + "Content-Length: %d\r\n\r\n" % n).encode())
            sock.sendall(b"b" * n)
        elif what == "bigheader":
            fields = "".join("X-Fill-%05d: %s\r\n" % (i, "f" * 60) for i in range(300))
            sock.sendall((head + fields + "Content-Length: 20\r\n\r\n").encode() + b"y" * 20)
        elif what == "trickle":
            sock.sendall((head + "Content-Length: 100000\r\n\r\n").encode())
            while True:
                sock.sendall(b"t")
                time.sleep(0.3)
        elif what == "half":
            sock.sendall((head + "Content-Length: 1000\r\n\r\n").encode() + b"h" * 500)
        elif what == "close":
            pass
        elif what == "late-te":
            fields = "".join("X-Pad-%02d: %s\r\n" % (i, "p" * 40) for i in range(25))
            sock.sendall((head + fields + "Transfer-Encoding: chunked\r\n\r\n").encode() +
                         b"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")
        else:
            sock.sendall(answer("404 Not Found", b"unknown generator"))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global port
    server = Server(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    print(port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
