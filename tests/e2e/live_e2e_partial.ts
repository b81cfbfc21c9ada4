// Opens one buy of 1000 with a stop and limit 0.05 away from the ask; on its next run closes
// 400 of it and then asks to close the remaining 600. The argument is the broker's id of the
// trade.
if (step == 1) {
  _CloseTradeById(_GetArgv(0), 400);
  _CloseTradeById(_GetArgv(0), 600);
  step = 2;
  _Print("live_e2e_partial closed 400, asked to close 600");
}
if (step == 0) {
  ask = _GetOffer("Ask");
  if (ask > 0) {
    id = _OpenMarketOrder("B", 1000, 1, ask - 0.05, ask + 0.05, 0);
    if (id != "") step = 1;
  }
}
