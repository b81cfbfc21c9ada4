// Opens one buy of 1000 with a stop and limit the argument away from the ask unless the account
// holds a trade already; on a later run moves that trade's stop to 1.0 and its limit to 2.0,
// once.
if (step == 1 && _IsHoldTrade() == 1) {
  t = _GetTradeObjByInstr();
  _ChangeTradeSL(t.id, 1.0, 2.0, 0);
  step = 2;
  _Print("live_e2e_move moved [" + t.id + "]");
}
if (step == 0 && _IsHoldTrade() == 0) {
  ask = _GetOffer("Ask");
  gap = _ToNumber(_GetArgv(0));
  if (ask > 0 && gap > 0) {
    id = _OpenMarketOrder("B", 1000, 1, ask - gap, ask + gap, 0);
    if (id != "") step = 1;
  }
}
