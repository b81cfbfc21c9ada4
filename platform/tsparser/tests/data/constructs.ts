/* Every construct once. */
function fib(n) {
  if (n < 2) return n;
  return fib(n - 1) + fib(n - 2);
}
function swap(a, b) { t = a; a = b; b = t; return; }
x = 1; y = 2.5e1; s = "a\"b\\c\n";
x += 2; x -= 1; x *= 3; x /= 2; x %= 5;
z = -x^2 + !y * (x % 3) / 4 - x^-1;
ok = x < y && y <= 3 || x > 1 && x >= 0 || x == y || x != y;
while (x < 10) { x++; if (x == 7) break; }
for (i = 0; i < 3; ++i) { --x; x--; }
for (;;) { break; }
arr = [1, "two", [3]];
v = arr[2][0];
o = _GetTsContextObj();
w = o.attr + o.if;
swap(x, y);
_Print("fib " + fib(10));
if (ok) ; else { return; }
