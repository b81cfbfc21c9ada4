// Moving-average crossover on five-minute bars, run on every completed bar of each symbol:
// a buy when the fast average of the bid closes crosses above the slow one, a sell when it
// crosses below. At most one open trade per symbol; each is a market order with a stop and a
// limit as absolute prices, and the two averages at the cross are kept as its strategy context.

var FAST_PERIOD = 10;
var SLOW_PERIOD = 30;
var STOP_POINTS = 30;
var LIMIT_POINTS = 60;
var AMOUNT = 10000;

// The engine's "placeorder" call, with the symbol whose bar completed.
function _main(symbol) {
  if (_IsHoldTrade(symbol)) return;
  var fast = _TA('SMA', symbol, 'm5', 'Bid', FAST_PERIOD);
  var slow = _TA('SMA', symbol, 'm5', 'Bid', SLOW_PERIOD);
  if (!fast || !slow) return;
  var f = fast.real;
  var s = slow.real;
  var n = f.length;
  if (n <= SLOW_PERIOD + 1) return;
  var a = f[n - 1], b = s[n - 1], pa = f[n - 2], pb = s[n - 2];
  var side = '';
  if (pa <= pb && a > b) side = 'B';
  if (pa >= pb && a < b) side = 'S';
  if (side === '') return;

  var point = _GetPointSize(symbol);
  var price, stop, limit;
  if (side === 'B') {
    price = _GetOffer(symbol, 'Ask');
    stop = price - STOP_POINTS * point;
    limit = price + LIMIT_POINTS * point;
  } else {
    price = _GetOffer(symbol, 'Bid');
    stop = price + STOP_POINTS * point;
    limit = price - LIMIT_POINTS * point;
  }
  var id = _OpenMarketOrder(symbol, side, AMOUNT, stop, limit);
  if (id) {
    _SetTsContext(id, 'macross', 'fast and slow average at the cross', 'fast,slow', a, b);
    _SetTsContextTrail(id, 'macross', 'm5', 'macross', '', '', '');
  }
}

// The engine's trailing-move call for each open trade: the stop and limit stay where they are.
function _trailmove(tradeId, name) {}
