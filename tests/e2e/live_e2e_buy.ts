// Opens one buy at market, once per daemon, with an absolute stop and limit at the distance
// given as the strategy's argument below and above the ask.
if (opened == 0) {
  ask = _GetOffer("Ask");
  gap = _ToNumber(_GetArgv(0));
  if (ask > 0 && gap > 0) {
    id = _OpenMarketOrder("B", 1000, 1, ask - gap, ask + gap, 0);
    if (id != "") opened = 1;
    _Print("live_e2e_buy order [" + id + "] ask " + ask + " gap " + gap);
  }
}
