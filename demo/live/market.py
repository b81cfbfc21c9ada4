#!/usr/bin/python3
"""Talks to the simulated market of the fake broker (tests/peers/fake_broker.py) on 127.0.0.1.

Usage: market.py PORT                  prints the market's clock (UTC seconds)
       market.py PORT FILE MINUTES     sets the market up from the market file, its clock
                                       started MINUTES minutes ago (on a whole minute)

The program takes a broker's time only within a day of its own clock, so MINUTES is at most
1440: a market started further back, or one whose clock has run more than a day ahead of the
machine's, gives prices without a usable time.
"""
import json
import sys
import time
import urllib.request


def main():
    url = "http://127.0.0.1:%s/_control/market" % sys.argv[1]
    if len(sys.argv) == 2:
        print(json.load(urllib.request.urlopen(url))["clock"])
        return
    setup = json.load(open(sys.argv[2], encoding="utf-8"))
    minutes = int(sys.argv[3])
    if not 0 <= minutes <= 1440:
        sys.exit("market.py: MINUTES is 0 to 1440")
    setup["start"] = int(time.time() // 60 * 60) - minutes * 60
    data = json.dumps(setup).encode("utf-8")
    urllib.request.urlopen(urllib.request.Request(url, data=data, method="POST")).read()


if __name__ == "__main__":
    main()
