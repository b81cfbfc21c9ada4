// The live daemon's strategy of the kill tests, one step a price change. Says "up" on its first
// price; two prices later opens one buy of 1000 with a stop and limit 0.05 away from the ask and
// a strategy context (class "open", values 1 and 2) under its order; once it sees the trade open
// with both levels it says "done <trade id> <order id> <stop> <limit>".
var step = 0;
var prices = 0;
var at = 0;

function _tick(symbol) {
  // A start where the symbol is not implemented (isimpl="0") only watches.
  if (_GetImplParam(symbol) === undefined) return;
  prices++;
  const t = _GetTradeBySymbol(symbol);
  if (step === 0 && _GetOffer(symbol, 'Ask') > 0) {
    _Log.info('kill_e2e_live up');
    step = 1;
    at = prices;
  } else if (step === 1 && prices >= at + 2) {
    const ask = _GetOffer(symbol, 'Ask');
    const id = _OpenMarketOrder(symbol, 'B', 1000, ask - 0.05, ask + 0.05);
    if (id === '') return;
    _SetTsContext(id, 'open', 'kill', 'kill,e2e', 1, 2);
    step = 2;
  } else if (step === 2 && t !== undefined && t.stop > 0 && t.limit > 0) {
    _Log.info(`kill_e2e_live done ${t.id} ${t.openOrderID} ${t.stop} ${t.limit}`);
    step = 3;
  }
}

function _main(symbol) {}
function _trailmove(tradeId, name) {}
