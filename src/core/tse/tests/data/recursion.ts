// Recursion shares the parameters: each call's value must be used before the next call.
function depth(k) { if (k <= 0) return 0; return 1 + depth(k - 1); }
function power2(n) { if (n == 0) return 1; half = power2(n - 1); return half * 2; }
ok = depth(40) == 40 && power2(10) == 1024 && k == 0;
