// The live daemon's strategy of the kill tests, one step a run. Says "up" on its first run with
// a price; two runs later opens one buy of 1000 with a stop and limit the argument away from the
// ask and a strategy context (class "open", values 1 and 2) under its order; once the trade is
// open with both levels moves its stop and limit 0.01 nearer; once it sees the move it says
// "done <trade id> <order id> <stop> <limit>".
runs = runs + 1;
if (step == 3 && _IsHoldTrade() == 1) {
  t = _GetTradeObjByInstr();
  if (_Abs(t.stop - stop) < 0.000001 && _Abs(t.limit - limit) < 0.000001) {
    _Print("kill_e2e_live done " + t.id + " " + t.orderid + " " + t.stop + " " + t.limit);
    step = 4;
  }
}
if (step == 2 && _IsHoldTrade() == 1) {
  t = _GetTradeObjByInstr();
  if (t.stop > 0 && t.limit > 0) {
    stop = t.stop + 0.01;
    limit = t.limit - 0.01;
    _ChangeTradeSL(t.id, stop, limit, 0);
    step = 3;
  }
}
if (step == 1 && runs >= at + 2) {
  ask = _GetOffer("Ask");
  gap = _ToNumber(_GetArgv(0));
  id = _OpenMarketOrder("B", 1000, 1, ask - gap, ask + gap, 0);
  if (id != "") {
    _SetTsContext(id, "open", "kill", "kill,e2e", 1, 2);
    _SaveTsContext(id);
    step = 2;
  }
}
if (step == 0 && _GetOffer("Ask") > 0) {
  _Print("kill_e2e_live up");
  step = 1;
  at = runs;
}
