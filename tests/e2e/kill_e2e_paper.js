// The paper account's strategy of the kill tests, one step a price pass. Says "up" on its first
// pass with a price; two passes later opens four buys of 1000 with a stop and limit 0.05 away
// from the ask; once the four are open says "ready", and two passes later moves the first one's
// stop to 1.0 and limit to 2.0, closes 400 of the second and the whole third. Once it sees all
// of that done it says "done" with every trade it holds and has closed, each as
// "O id order amount stop limit;" or "C id order amount;". The passes between the steps give
// the test time to change the database's behaviour.
var step = 0;
var passes = 0;
var at = 0;
var opened = 0;

function _tick(symbol) {
  // A start where the symbol is not implemented (isimpl="0") only watches.
  if (_GetImplParam(symbol) === undefined) return;
  passes++;
  if (step === 0 && _GetOffer(symbol, 'Ask') > 0) {
    _Log.info('kill_e2e_paper up');
    step = 1;
    at = passes;
  } else if (step === 1 && passes >= at + 2) {
    const ask = _GetOffer(symbol, 'Ask');
    while (opened < 4) {
      if (_OpenMarketOrder(symbol, 'B', 1000, ask - 0.05, ask + 0.05) === '') return;
      opened++;
    }
    step = 2;
  } else if (step === 2 && _GetTradeCount('') === 4) {
    _Log.info('kill_e2e_paper ready');
    step = 3;
    at = passes;
  } else if (step === 3 && passes >= at + 2) {
    const held = _GetTradeListBySymbol(symbol);
    _ChangeTradeSL(held[0].id, 1.0, 2.0, 0);
    _CloseTradeById(held[1].id, 400);
    _CloseTradeById(held[2].id, 1000);
    step = 4;
  } else if (step === 4) {
    const held = _GetTradeListBySymbol(symbol);
    const closed = _GetClosedTradeListBySymbol(symbol);
    const moved = held.filter((t) => t.stop === 1 && t.limit === 2).length;
    const parted = held.filter((t) => t.amount === 600).length;
    if (held.length === 3 && closed.length === 2 && moved === 1 && parted === 1) {
      const text = held.map((t) => `O ${t.id} ${t.openOrderID} ${t.amount} ${t.stop} ${t.limit};`)
          .concat(closed.map((t) => `C ${t.id} ${t.openOrderID} ${t.amount};`));
      _Log.info('kill_e2e_paper done ' + text.join(''));
      step = 5;
    }
  }
}

function _main(symbol) {}
function _trailmove(tradeId, name) {}
