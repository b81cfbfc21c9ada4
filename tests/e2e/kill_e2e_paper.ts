// The paper account's strategy of the kill tests, one step a run. Says "up" on its first run
// with a price; two runs later opens four buys of 1000 with a stop and limit the argument away
// from the ask; once the four are open says "ready", and two runs later moves the first one's
// stop to 1.0 and limit to 2.0, closes 400 of the second and the whole third. Once it sees all
// of that done it says "done" with every trade it holds and has closed, each as
// "O id order amount stop limit;" or "C id order amount;". The runs between the steps give the
// test time to change the database's behaviour.
runs = runs + 1;
if (step == 4) {
  held = _GetTradeListByInstr();
  closed = _GetClosedTradeListByInstr();
  moved = 0;
  parted = 0;
  text = "";
  for (i = 0; i < held.count; i++) {
    t = held[i];
    moved = moved + (t.stop == 1 && t.limit == 2);
    parted = parted + (t.amount == 600);
    text = text + "O " + t.id + " " + t.orderid + " " + t.amount + " " + t.stop + " " + t.limit + ";";
  }
  for (i = 0; i < closed.count; i++) {
    t = closed[i];
    text = text + "C " + t.id + " " + t.orderid + " " + t.amount + ";";
  }
  if (held.count == 3 && closed.count == 2 && moved == 1 && parted == 1) {
    _Print("kill_e2e_paper done " + text);
    step = 5;
  }
}
if (step == 3 && runs >= at + 2) {
  held = _GetTradeListByInstr();
  t = held[0];
  _ChangeTradeSL(t.id, 1.0, 2.0, 0);
  t = held[1];
  _CloseTradeById(t.id, 400);
  t = held[2];
  _CloseTradeById(t.id, 1000);
  step = 4;
}
if (step == 2 && _GetTradeCount("") == 4) {
  _Print("kill_e2e_paper ready");
  step = 3;
  at = runs;
}
if (step == 1 && runs >= at + 2) {
  ask = _GetOffer("Ask");
  gap = _ToNumber(_GetArgv(0));
  while (placed < 4) {
    id = _OpenMarketOrder("B", 1000, 1, ask - gap, ask + gap, 0);
    if (id == "") break;
    placed = placed + 1;
  }
  if (placed == 4) step = 2;
}
if (step == 0 && _GetOffer("Ask") > 0) {
  _Print("kill_e2e_paper up");
  step = 1;
  at = runs;
}
