// On its first run sends a burst of market buys of 1000, as many as the strategy's argument
// says, without stop or limit: a stop of the program lands while they go out.
if (sent == 0) {
  sent = 1;
  n = 0;
  count = _ToNumber(_GetArgv(0));
  while (n < count) {
    _OpenMarketOrder("B", 1000, 1, 0, 0, 0);
    n = n + 1;
  }
  _Print("live_e2e_burst sent " + n);
}
