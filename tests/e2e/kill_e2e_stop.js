// The paper account's strategy of the stop tests, over the trades an earlier run left open. Says
// "up" on its first pass with a price; two passes later moves the first open trade's stop and
// limit and closes the second whole. Once it sees both done it says "done moved closed" with
// the two trade ids. The passes between the steps give the test time to take the database away.
var step = 0;
var passes = 0;
var at = 0;
var moved = '';
var closed = '';

function _tick(symbol) {
  if (_GetImplParam(symbol) === undefined) return;
  passes++;
  if (step === 0 && _GetOffer(symbol, 'Ask') > 0) {
    _Log.info('kill_e2e_stop up');
    step = 1;
    at = passes;
  } else if (step === 1 && passes >= at + 2) {
    const held = _GetTradeListBySymbol(symbol);
    if (held.length < 2) return;
    moved = held[0].id;
    closed = held[1].id;
    _ChangeTradeSL(moved, 0.9, 2.5, 0);
    _CloseTradeById(closed, held[1].amount);
    step = 2;
  } else if (step === 2) {
    const held = _GetTradeListBySymbol(symbol);
    const done = held.filter((t) => t.id === moved && t.stop === 0.9 && t.limit === 2.5).length;
    const open = held.filter((t) => t.id === closed).length;
    if (done === 1 && open === 0) {
      _Log.info('kill_e2e_stop done ' + moved + ' ' + closed);
      step = 3;
    }
  }
}

function _main(symbol) {}
function _trailmove(tradeId, name) {}
