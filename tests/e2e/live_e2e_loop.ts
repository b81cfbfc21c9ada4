// Says so in the log, then loops for ever: only the program's stop ends the run.
_Print("live_e2e_loop looping");
while (1 == 1) {
  a = _GetOffer("Ask");
}
