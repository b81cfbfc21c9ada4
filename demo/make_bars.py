#!/usr/bin/env python3
"""Synthetic price bars for the demo back test.

A seeded random walk of one-minute bid/ask bars for EUR/USD and USD/JPY on market minutes only
(Sunday 21:00 to Friday 21:00 UTC), and five-minute bars made from them, written as the
program's data files: <out>/<EUR-USD>/<year>/<m1.MM>.dat, a title line, then one
"StartDate,AskOpen,AskHigh,AskLow,AskClose,BidOpen,BidHigh,BidLow,BidClose" line per bar in
time order (UTC). The same arguments always give the same files.

  make_bars.py --out DIR [--weeks N] [--seed S]   write the files (13 weeks by default)
  make_bars.py --dates [--weeks N]                print the back-test window as
                                                  "START<TAB>END" (UTC texts) and write nothing
"""

import argparse
import datetime
import os
import random
import sys

# The data begin on the first Sunday of 2024 at the market's weekly open.
FIRST_OPEN = datetime.datetime(2024, 1, 7, 21, 0, tzinfo=datetime.timezone.utc)
WEEK = datetime.timedelta(days=7)
MARKET_WEEK = datetime.timedelta(days=5)  # Sunday 21:00 to Friday 21:00
DEFAULT_WEEKS = 13  # about three months

TITLE = "StartDate,AskOpen,AskHigh,AskLow,AskClose,BidOpen,BidHigh,BidLow,BidClose"


class Symbol:
    """An instrument's walk: start price, point size, spread and volatility in points."""

    def __init__(self, name, price, point, spread_points, minute_points, digits, salt):
        self.name = name
        self.price = price
        self.point = point
        self.spread = spread_points * point
        self.minute_points = minute_points
        self.digits = digits  # prices are quoted to a tenth of a point
        self.salt = salt  # keeps the symbols' walks apart under one seed


SYMBOLS = [
    Symbol("EUR/USD", 1.0950, 0.0001, 0.8, 0.7, 5, 1),
    Symbol("USD/JPY", 144.50, 0.01, 1.0, 0.8, 3, 2),
]

# Each minute is walked in this many steps; they give the bar's high and low.
STEPS_PER_MINUTE = 6


def market_minutes(weeks):
    """Start times (UTC seconds) of every market minute of the weeks, in order."""
    for week in range(weeks):
        start = FIRST_OPEN + week * WEEK
        first = int(start.timestamp())
        for minute in range(int(MARKET_WEEK.total_seconds()) // 60):
            yield first + minute * 60


def walk_minutes(symbol, weeks, seed):
    """The symbol's m1 bars as (start, [ask o h l c], [bid o h l c]) tuples."""
    rng = random.Random(seed * 1000 + symbol.salt)
    mid = symbol.price
    drift = 0.0  # points per minute; wanders slowly, so that the walk trends for a while
    step_sigma = symbol.minute_points / STEPS_PER_MINUTE ** 0.5
    bars = []
    for start in market_minutes(weeks):
        drift = 0.995 * drift + rng.gauss(0.0, 0.015)
        path = [mid]
        for _ in range(STEPS_PER_MINUTE):
            mid += (drift / STEPS_PER_MINUTE + rng.gauss(0.0, step_sigma)) * symbol.point
            path.append(mid)
        bid = [round(p - symbol.spread / 2, symbol.digits) for p in path]
        bid_ohlc = [bid[0], max(bid), min(bid), bid[-1]]
        ask_ohlc = [round(p + symbol.spread, symbol.digits) for p in bid_ohlc]
        bars.append((start, ask_ohlc, bid_ohlc))
    return bars


def merge(bars, seconds):
    """Bars of a longer period: each group of bars that share a period start gives one bar."""
    merged = []
    for start, ask, bid in bars:
        group = start - start % seconds
        if merged and merged[-1][0] == group:
            _, m_ask, m_bid = merged[-1]
            for m, b in ((m_ask, ask), (m_bid, bid)):
                m[1] = max(m[1], b[1])
                m[2] = min(m[2], b[2])
                m[3] = b[3]
        else:
            merged.append((group, list(ask), list(bid)))
    return merged


def line(bar):
    start, ask, bid = bar
    text = datetime.datetime.fromtimestamp(start, datetime.timezone.utc)
    prices = ",".join("%f" % p for p in ask + bid)
    return text.strftime("%Y/%m/%d %H:%M:%S") + "," + prices


def write_period(out, symbol, period, bars):
    """One file per UTC month (m1 and m5 are monthly periods); returns the paths written."""
    files = {}
    for bar in bars:
        when = datetime.datetime.fromtimestamp(bar[0], datetime.timezone.utc)
        files.setdefault((when.year, when.month), []).append(line(bar))
    folder = os.path.join(out, symbol.name.replace("/", "-"))
    paths = []
    for (year, month), lines in sorted(files.items()):
        path = os.path.join(folder, str(year), "%s.%02d.dat" % (period, month))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write(TITLE + "\n")
            f.write("\n".join(lines) + "\n")
        paths.append(path)
    return paths


def window(weeks):
    """The back test's window: a week into the data, to two hours before the last close."""
    start = FIRST_OPEN + WEEK + datetime.timedelta(hours=3)  # Monday 00:00
    end = FIRST_OPEN + (weeks - 1) * WEEK + MARKET_WEEK - datetime.timedelta(hours=2)
    fmt = "%Y/%m/%d %H:%M:%S"
    return start.strftime(fmt), end.strftime(fmt)


def main(argv):
    parser = argparse.ArgumentParser(description="Synthetic m1 and m5 bars for the demo.")
    parser.add_argument("--out", help="the data folder to write into")
    parser.add_argument("--weeks", type=int, default=DEFAULT_WEEKS,
                        help="market weeks of data (default %d)" % DEFAULT_WEEKS)
    parser.add_argument("--seed", type=int, default=30, help="seed of the walk")
    parser.add_argument("--dates", action="store_true",
                        help="print the back-test window for the weeks and stop")
    args = parser.parse_args(argv)
    if args.weeks < 2 or args.weeks > 520:
        parser.error("--weeks takes 2 to 520: the back test starts a week into the data")
    if args.dates:
        print("%s\t%s" % window(args.weeks))
        return 0
    if not args.out:
        parser.error("--out is required")
    total = 0
    for symbol in SYMBOLS:
        m1 = walk_minutes(symbol, args.weeks, args.seed)
        m5 = merge(m1, 300)
        write_period(args.out, symbol, "m1", m1)
        write_period(args.out, symbol, "m5", m5)
        total += len(m1) + len(m5)
        print("%s: %d m1 bars, %d m5 bars" % (symbol.name, len(m1), len(m5)))
    print("%d bars under %s" % (total, args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
