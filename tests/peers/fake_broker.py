#!/usr/bin/python3
"""A scripted broker HTTP API for tests: answers configured routes on 127.0.0.1 and records
every request it receives so a test can read back exactly what went over the wire.

Usage: fake_broker.py [--routes FILE] [--tls CERT KEY] [--background] (--help, and
tests/peers/README.md)
Prints "PORT n" (and " TLSPORT m" with --tls) on one line, then serves until SIGTERM or until
its standard input closes (with --background, until SIGTERM alone).

Routes are a JSON object keyed "METHOD /path" (the path without its query). Each value holds
"status", "headers" (object), "body" (text or JSON value), "delay_ms", "date" ("default",
"none", "lower" or a fixed text), "body_bytes" (a body of that many bytes) or "sequence" (a
list of such answers given in turn, the last one repeated). Hostile answers for the REST
plugin's tests: "pad_bytes" appends that many blanks to the body (an answer over the client's
size limit whose first bytes still parse).

Hostile answers for the HTTP connector's tests: "short_body": true sends the body in full but
announces more bytes than it sends and then closes the connection, so the transfer fails after
a complete-looking body arrived.

A route may instead name a part of the simulated market, {"market": KIND} (see Market):
"prices", "candles", "order", "trades" or "close".

Control routes: GET /_control/requests, POST /_control/routes (replaces or adds routes),
GET /_control/stats (most concurrent requests per route), POST /_control/reset (drops the
recorded requests), POST /_control/market (sets the market up afresh), GET /_control/market
(its clock, prices and trades), POST /_control/market/close (closes every open trade at the
current price, as a broker does on its own).
"""
import argparse
import calendar
import email.utils
import json
import math
import signal
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PERIODS = {"S5": 5, "M1": 60, "M5": 300, "M15": 900, "M30": 1800, "H1": 3600, "H4": 14400,
           "D": 86400}


def rfc3339(t):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))


def parse_rfc3339(text):
    return calendar.timegm(time.strptime(text[:19], "%Y-%m-%dT%H:%M:%S"))


class Market:
    """A simulated broker behind the "market" routes. Its clock starts at "start" (default: the
    current minute) and moves on by "step_seconds" on every price poll, so a test sees time pass
    quickly and alike on every run. Each symbol's mid price is a straight line in that clock:
    "price" at the start plus "drift" per minute, quoted with "spread"; an optional "wave"
    {"amplitude", "minutes"} adds a sine of that height and length in minutes, so that the
    price turns, as a crossover strategy needs it to. Market orders fill at
    the current price; stop-loss and take-profit orders attach levels to a trade, and a trade
    whose level the price reaches is closed by the broker on the next poll.

    Answers use these members: prices {"prices": [{symbol, bid, ask, time}]}; candles
    {"candles": [{time, bid: {o, h, l, c}, ask: {...}}]} of the complete bars between the
    "from" and "to" query values (RFC 3339) of the "granularity" (M1, M5, H1, ...); order (body
    with "type" MARKET, STOP_LOSS or TAKE_PROFIT) {orderId, tradeId, symbol, units, price, side,
    time} or {id, tradeId, price}; trades ("state" OPEN or CLOSED) {"trades": [{id, symbol,
    units, side, price, pl, openTime, close, closeTime, stop, limit}]}; close {orderId, price,
    time, pl}.
    """

    # The greatest id any market of this process gave.
    last_id = 0

    def __init__(self, setup):
        self.shape = setup.get("shape", "flat")
        self.start = int(setup.get("start") or time.time() // 60 * 60)
        self.clock = self.start
        self.step = int(setup.get("step_seconds", 30))
        self.symbols = setup.get("symbols", {})
        # Ids from the clock in milliseconds (above any this process gave) unless the set-up
        # fixes them: a later run on the same database must not give an earlier run's ids again.
        self.next_id = int(setup.get("first_id", max(int(time.time() * 1000), Market.last_id)))
        self.trades = {}

    def mid(self, symbol, t):
        s = self.symbols[symbol]
        minutes = (t - self.start) / 60.0
        wave = s.get("wave")
        turn = 0.0
        if wave:
            turn = wave["amplitude"] * math.sin(2 * math.pi * minutes / wave["minutes"])
        return s["price"] + s.get("drift", 0.0) * minutes + turn

    def quote(self, symbol, t):
        half = self.symbols[symbol].get("spread", 0.0002) / 2
        m = self.mid(symbol, t)
        return round(m - half, 6), round(m + half, 6)

    def take_id(self):
        self.next_id += 1
        Market.last_id = max(Market.last_id, self.next_id)
        return str(self.next_id)

    def tick(self):
        self.clock += self.step
        for trade in self.trades.values():
            if trade["state"] != "OPEN":
                continue
            bid, ask = self.quote(trade["symbol"], self.clock)
            price = bid if trade["side"] == "buy" else ask
            sign = 1 if trade["side"] == "buy" else -1
            for level in ("stop", "limit"):
                at = trade.get(level)
                if at is None:
                    continue
                hit = (price - at) * sign <= 0 if level == "stop" else (price - at) * sign >= 0
                if hit:
                    self.close(trade, at)
                    break

    def close(self, trade, price):
        sign = 1 if trade["side"] == "buy" else -1
        trade.update(state="CLOSED", close=price, closeTime=rfc3339(self.clock),
                     pl=round((price - trade["price"]) * sign * trade["units"], 6))

    def view(self, trade):
        out = dict(trade)
        if out["state"] == "OPEN":
            bid, ask = self.quote(trade["symbol"], self.clock)
            sign = 1 if trade["side"] == "buy" else -1
            out["pl"] = round(((bid if sign > 0 else ask) - trade["price"]) * sign * trade["units"], 6)
        return out

    def prices(self, query):
        self.tick()
        wanted = query.get("instruments", [""])[0].split(",")
        out = []
        for symbol in self.symbols:
            if wanted != [""] and symbol not in wanted:
                continue
            bid, ask = self.quote(symbol, self.clock)
            out.append(self.price_item(symbol, bid, ask))
        return {"prices": out}

    # ---- REST plugin: array-shaped prices ({"shape": "book"} in the market set-up) ----
    def price_item(self, symbol, bid, ask):
        """A price as the set-up's shape writes it: "flat" {symbol, bid, ask, time}, or "book"
        {instrument, time, bids: [{price, liquidity}, ...], asks: [...]}, the best level first."""
        if self.shape != "book":
            return {"symbol": symbol, "bid": bid, "ask": ask, "time": rfc3339(self.clock)}
        return {"instrument": symbol, "time": rfc3339(self.clock),
                "bids": [{"price": bid, "liquidity": 1000000},
                         {"price": round(bid - 0.0001, 6), "liquidity": 5000000}],
                "asks": [{"price": ask, "liquidity": 1000000},
                         {"price": round(ask + 0.0001, 6), "liquidity": 5000000}]}

    def candles(self, symbol, query):
        p = PERIODS.get(query.get("granularity", ["M1"])[0], 60)
        first = parse_rfc3339(query["from"][0]) // p * p
        last = min(parse_rfc3339(query["to"][0]), self.clock - p)
        out = []
        for t in range(first, last + 1, p):
            bars = {}
            for side, index in (("bid", 0), ("ask", 1)):
                o = self.quote(symbol, t)[index]
                c = self.quote(symbol, t + p - 1)[index]
                bars[side] = {"o": o, "h": max(o, c), "l": min(o, c), "c": c}
            out.append({"time": rfc3339(t), "bid": bars["bid"], "ask": bars["ask"]})
        return {"candles": out}

    def order(self, body):
        kind = body.get("type", "MARKET")
        if kind == "MARKET":
            symbol = body["symbol"]
            bid, ask = self.quote(symbol, self.clock)
            side = body.get("side", "buy")
            units = abs(float(body.get("units", 0)))
            trade = {"id": self.take_id(), "symbol": symbol, "units": units, "side": side,
                     "price": ask if side == "buy" else bid, "openTime": rfc3339(self.clock),
                     "state": "OPEN"}
            self.trades[trade["id"]] = trade
            return {"orderId": self.take_id(), "tradeId": trade["id"], "symbol": symbol,
                    "units": units, "price": trade["price"], "side": side,
                    "time": trade["openTime"]}
        trade = self.trades.get(str(body.get("trade")))
        if trade is None:
            return {"errorMessage": "no such trade"}
        price = float(body.get("price", 0))
        trade["stop" if kind == "STOP_LOSS" else "limit"] = price
        return {"id": self.take_id(), "tradeId": trade["id"], "price": price}

    def list_trades(self, query):
        state = query.get("state", ["OPEN"])[0]
        return {"trades": [self.view(t) for t in self.trades.values() if t["state"] == state]}

    def close_trade(self, path, body=None):
        parts = path.rstrip("/").split("/")
        trade = self.trades.get(parts[-1]) or self.trades.get(parts[-2] if len(parts) > 1 else "")
        if trade is None or trade["state"] != "OPEN":
            return {"errorMessage": "no such open trade"}
        bid, ask = self.quote(trade["symbol"], self.clock)
        units = abs(float((body or {}).get("units") or 0))
        if 0 < units < trade["units"]:
            return self.reduce_trade(trade, units, bid if trade["side"] == "buy" else ask)
        self.close(trade, bid if trade["side"] == "buy" else ask)
        return {"orderId": self.take_id(), "price": trade["close"], "time": trade["closeTime"],
                "pl": trade["pl"]}

    # ---- REST plugin: partial closes (a close of fewer units than the trade holds) ----
    def reduce_trade(self, trade, units, price):
        """Closes units of an open trade: the trade keeps the rest under its id, the closed part
        becomes a closed trade of its own id, which the answer names as "tradeId"."""
        part = dict(trade, id=self.take_id(), units=units)
        self.trades[part["id"]] = part
        self.close(part, price)
        trade["units"] = round(trade["units"] - units, 6)
        return {"orderId": self.take_id(), "tradeId": part["id"], "price": price,
                "time": part["closeTime"], "pl": part["pl"], "units": units}

    def close_all(self):
        for trade in self.trades.values():
            if trade["state"] == "OPEN":
                bid, ask = self.quote(trade["symbol"], self.clock)
                self.close(trade, bid if trade["side"] == "buy" else ask)

    def answer(self, route, method_path, target, body):
        """The body of a market route's answer, and the Date header's time."""
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(target).query)
        kind = route["market"]
        if kind == "prices":
            out = self.prices(query)
        elif kind == "candles":
            out = self.candles(route.get("symbol", ""), query)
        elif kind == "order":
            out = self.order(json.loads(body or "{}"))
        elif kind == "trades":
            out = self.list_trades(query)
        elif kind == "close":
            out = self.close_trade(method_path, json.loads(body or "{}"))
        else:
            out = {"errorMessage": "unknown market route " + kind}
        return out, email.utils.formatdate(self.clock, usegmt=True)


class State:
    def __init__(self, routes):
        self.lock = threading.Lock()
        self.routes = dict(routes)
        self.turns = {}
        self.requests = []
        self.active = {}
        self.peak = {}
        self.market = Market({})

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

    # ---- Hostile answers for the HTTP connector's tests ----
    def _send_short(self, status, body, headers=()):
        """The whole body under a Content-Length 100 bytes larger, then the connection closes."""
        self.send_response_only(status)
        self.send_header("Date", self.date_time_string())
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body) + 100))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True
    # ---- end of the HTTP connector's hostile answers ----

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
            if "market" in answer:
                with self.state.lock:
                    out, date = self.state.market.answer(answer, path, self.path,
                                                         body.decode("utf-8", "replace"))
                return self._send(200, json.dumps(out).encode("utf-8"),
                                  [("Content-Type", "application/json")], date)
            if "body_bytes" in answer:
                out = b"x" * int(answer["body_bytes"])
            else:
                out = answer.get("body", "")
                if not isinstance(out, str):
                    out = json.dumps(out)
                out = out.encode("utf-8") + b" " * int(answer.get("pad_bytes", 0))
            headers = list(answer.get("headers", {}).items())
            if answer.get("short_body"):
                return self._send_short(int(answer.get("status", 200)), out, headers)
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
        elif path == "/_control/market" and self.command == "POST":
            setup = json.loads(body.decode("utf-8") or "{}")
            with self.state.lock:
                self.state.market = Market(setup)
            out = "{}"
        elif path == "/_control/market":
            with self.state.lock:
                m = self.state.market
                out = json.dumps({"clock": m.clock,
                                  "quotes": {s: m.quote(s, m.clock) for s in m.symbols},
                                  "trades": [m.view(t) for t in m.trades.values()]})
        elif path == "/_control/market/close" and self.command == "POST":
            with self.state.lock:
                self.state.market.close_all()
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
    parser = argparse.ArgumentParser(
        description="A scripted broker HTTP API on 127.0.0.1 for tests. Prints \"PORT n\" (and "
                    "\" TLSPORT m\" with --tls) on one line, then serves until SIGTERM or until "
                    "its standard input closes.",
        epilog="Control routes: GET /_control/requests (the requests received), POST "
               "/_control/reset (forgets them), POST /_control/routes (adds or replaces routes), "
               "GET /_control/stats (most concurrent requests per route), POST /_control/market "
               "(sets the simulated market up from a market file: start, step_seconds, symbols "
               "{price, drift, spread, wave}, first_id, shape), GET /_control/market (its clock, "
               "quotes and trades), POST /_control/market/close (closes every open trade). "
               "Details and examples: tests/peers/README.md.")
    parser.add_argument("--routes", metavar="FILE",
                        help="a JSON object of answers keyed \"METHOD /path\": {status, headers, "
                             "body, delay_ms, date, ...}, {\"sequence\": [...]} or "
                             "{\"market\": prices|candles|order|trades|close}")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"),
                        help="also serve TLS on a second port with this certificate and key")
    parser.add_argument("--background", action="store_true",
                        help="serve until SIGTERM alone, whatever becomes of standard input "
                             "(a broker left running in the background of a shell)")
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
    # Setting the event inside the handler could deadlock on the lock that done.wait() holds when
    # stdin closes at the same moment; a short-lived thread sets it instead.
    signal.signal(signal.SIGTERM,
                  lambda *_: threading.Thread(target=done.set, daemon=True).start())

    def watch_stdin():
        sys.stdin.read()
        done.set()
    if not args.background:
        threading.Thread(target=watch_stdin, daemon=True).start()
    done.wait()
    for server in servers:
        server.shutdown()


if __name__ == "__main__":
    main()
