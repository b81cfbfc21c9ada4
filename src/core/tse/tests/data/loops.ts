/* Loops, breaks and conditionals nested in each other. */
sum = 0;
for (i = 0; i < 10; i++) {
  if (i % 2 == 0) continue_ = 1; else { sum += i; }
  j = 0;
  while (1) {
    j++;
    if (j > i) break;
  }
  if (i == 7) break;
}
count = 0;
for (;;) { count++; if (count >= 3) break; }
neg = -2 ^ 2;
ok = sum == 16 && i == 7 && j == 8 && count == 3 && neg == -4;
