// Parameters are the script's own symbols: a variable argument receives the final value.
function swap(a, b) { t = a; a = b; b = t; return 0; }
function grow(list, n) { list = list + n; return list; }
x = 1; y = 2;
swap(x, y);
s = "ab";
r = grow(s, "c");
k = 5;
grow(k, 1);
ok = x == 2 && y == 1 && s == "abc" && r == "abc" && k == 6;
