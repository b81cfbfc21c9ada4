// Opens one buy of 1000 with a stop and limit 0.05 away from the ask, closes 400 of it once the
// ask has risen ten pips, and asks to close the rest of it once the ask has risen thirty. The
// argument is the broker's id of the trade.
ask = _GetOffer("Ask");
if (step == 0) {
  if (ask > 0) {
    id = _OpenMarketOrder("B", 1000, 1, ask - 0.05, ask + 0.05, 0);
    if (id != "") {
      step = 1;
      first = ask;
    }
  }
} else if (step == 1 && ask >= first + 0.0010) {
  _CloseTradeById(_GetArgv(0), 400);
  step = 2;
  _Print("live_e2e_partial closed 400 at " + ask);
} else if (step == 2 && ask >= first + 0.0030) {
  _CloseTradeById(_GetArgv(0), 600);
  step = 3;
  _Print("live_e2e_partial asked to close 600 at " + ask);
}
