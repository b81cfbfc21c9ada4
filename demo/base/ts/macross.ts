// Moving-average crossover on five-minute bars, run on every completed bar of each symbol:
// a buy when the fast average of the bid closes crosses above the slow one, a sell when it
// crosses below. At most one open trade per symbol; each is a market order with a stop and a
// limit as absolute prices, and the two averages at the cross are kept as its strategy context.

fastPeriod = 10;
slowPeriod = 30;
stopPoints = 30;
limitPoints = 60;
amount = 10000;

fast = _taSMA("m5", "Bid", fastPeriod);
slow = _taSMA("m5", "Bid", slowPeriod);
f = fast.real;
s = slow.real;
n = f.count;
if (n > slowPeriod + 1 && _IsHoldTrade() == 0) {
  a = f[n - 1];
  b = s[n - 1];
  pa = f[n - 2];
  pb = s[n - 2];
  side = "";
  if (pa <= pb && a > b) side = "B";
  if (pa >= pb && a < b) side = "S";
  if (side != "") {
    point = _GetPointSize();
    if (side == "B") {
      price = _GetOffer("Ask");
      stop = price - stopPoints * point;
      limit = price + limitPoints * point;
    } else {
      price = _GetOffer("Bid");
      stop = price + stopPoints * point;
      limit = price - limitPoints * point;
    }
    id = _OpenMarketOrder(side, amount, 1, stop, limit, 0);
    if (id != "") {
      _SetTsContext(id, "macross", "fast and slow average at the cross", "fast,slow", a, b);
      _SetTsContextTrail(id, "macross", "m5", "macross", "", "", "");
    }
  }
}
