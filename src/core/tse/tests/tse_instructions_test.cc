// The instructions as scripts use them: arithmetic, texts, comparisons, truth, assignments,
// increments, loops and conditionals, and the run errors they raise.
#include <cmath>

#include "core/tse/tests/tse_test_support.h"

namespace {

// One script and the number it must leave in r; each is run alone as script "t", and r is then
// read back from it.
struct ValueCase {
  const char* source;
  // Compared exactly with EXPECT_EQ, so truth values must be exactly 1 or 0. For example, the
  // comparison case sums 1 + 0 + 100 + 1000 into 1101.
  double r;  // what the script leaves in r
};

TEST_F(TseTest, ExpressionsGiveTheirValues) {
  const ValueCase cases[] = {
      {"r = 1 + 2 * 3;", 7},
      {"r = 7 - 10;", -3},
      {"r = 2 ^ 10;", 1024},
      {"r = -2 ^ 2;", -4},
      {"r = 2 ^ -1;", 0.5},
      {"r = 7 / 2;", 3.5},
      {"r = -7 % 2;", -1},
      {"r = 7.9 % 2.5;", 1},
      {"r = (0 - 2 ^ 63) % -1;", 0},
      {"r = 1 < 2; r = r + (2 <= 1) * 10 + (3 > 2) * 100 + (2 >= 2) * 1000;", 1101},
      {"r = 2 == 2; r = r + (2 != 2) * 10;", 1},
      {"r = 1 && 0; r = r + (0 || 2) * 10 + (3 && 4) * 100;", 110},
      {"r = !0 + !5 * 10;", 1},
      // NaN: every comparison with it is false, yet it is true.
      {"n = _Sqrt(-1); r = (n == n) + (n > 0) * 10 + (n < 0) * 100 + !n * 1000;", 0},
      {"n = _Sqrt(-1); r = 0; if (n) r = 1;", 1},
      {"r = 2 ^ 10000 > 1e308;", 1},
      {"r = _Log(0) < -1e308;", 1},
      // Texts: concatenation, byte comparison, truth and their number 0.
      {"r = \"abc\" == \"abc\";", 1},
      {"s = \"ab\" + \"c\"; r = s == \"abc\";", 1},
      {"r = \"a\" + 1 == \"a1.000000\";", 1},
      {"r = 1 + \"a\" == \"1.000000a\";", 1},
      {"r = \"x\" == 0;", 1},
      {"r = \"x\" != 0;", 0},
      {"r = !\"text\";", 1},
      {"r = \"3\" + 0 == \"30.000000\";", 1},
      {"r = \"a\" * 3;", 0},
      {"r = (-\"a\") + \"\" == \"-0.000000\";", 1},
      // Assignment and compound assignment.
      {"x = 5; x += 2; x -= 1; x *= 3; x /= 2; r = x;", 9},
      {"x = 7; x %= 4; r = x;", 3},
      {"x = -7; x %= 2; r = x;", -1},
      {"r = (x = 4) + x;", 8},
      {"x = \"a\"; x = 3; r = x;", 3},
      {"x = \"a\"; r = (x += 2);", 0},
      {"s = \"t\"; s += 1; r = s == \"t\";", 1},
      // Increments.
      {"x = 1; r = x++ + x;", 3},
      {"x = 1; r = ++x + x--;", 4},
      {"x = 1; --x; r = x;", 0},
      {"s = \"t\"; r = s++; r = r + (s == \"t\") * 10;", 10},
      // Loops and conditionals.
      {"r = 0; i = 0; while (i < 10) { i++; if (i == 5) break; r += i; }", 10},
      {"r = 0; for (i = 0; i < 5; i++) r += i;", 10},
      {"r = 0; for (;;) { r++; if (r > 3) break; }", 4},
      {"r = 0; for (i = 0; i < 3; i++) for (j = 0; j < 3; j++) { if (j == 1) break; r++; }", 3},
      {"r = 0; i = 0; while (i < 3) { i++; j = 0; while (1) { j++; if (j > i) break; r++; } }", 6},
      {"r = 1; if (0) r = 2; else if (0) r = 3; else r = 4;", 4},
      {"r = 1; if (0) r = 2;", 1},
      {"r = 1; if (\"yes\") r = 2;", 1},
      {"r = 0; while (1) { while (1) { r = 5; return; } r = 6; } r = 7;", 5},
      {"r = 0; for (i = 0; i < 9; i++) { if (i == 2) { r = 9; return; } } r = 7;", 9},
      {"r = 3; return; r = 4;", 3},
      {"r = 0; x = 0; while (x) r = 1;", 0},
  };
  // The cases share one fixture, so a source that fails to run stops the whole test at once. The
  // message then carries that source and the log.
  for (const ValueCase& c : cases) {
    ASSERT_EQ(0, runAlone(c.source)) << c.source << "\n" << logText();
    // The value is read only after the run succeeded; a failed run has already ended the test
    // above.
    EXPECT_EQ(c.r, num("t", "r")) << c.source;
  }
}

// A script that must fail, and the text its log line must carry after the "Tse execute error in
// [t]. " prefix.
struct ErrorCase {
  const char* source;
  const char* message;
};

TEST_F(TseTest, RunErrorsEndTheRunWithOneLogLine) {
  const ErrorCase cases[] = {
      {"r = 1 / 0;", "division by zero."},
      {"r = 1 / \"a\";", "division by zero."},
      {"r = 1 % 0;", "division by zero."},
      {"r = 1 % 0.5;", "division by zero."},
      {"x = 1; x /= 0;", "division by zero."},
      {"x = \"s\"; x /= 0;", "division by zero."},
      {"x = 1; x %= 0.9;", "division by zero."},
      {"n = _Sqrt(-1); r = 5 % n;", "modulo out of range."},
      {"n = _Sqrt(-1); r = n % 5;", "modulo out of range."},
      {"r = 1e300 % 7;", "modulo out of range."},
      {"r = 7 % 1e19;", "modulo out of range."},
      {"x = 1e19; x %= 3;", "modulo out of range."},
      {"_Sqrt(1, 2);", "_Sqrt argument error."},
      {"r = _Abs();", "_Abs argument error."},
  };
  for (const ErrorCase& c : cases) {
    // Clearing first leaves only this case's lines in the log, so the search and the count below
    // cannot match an earlier case.
    clearLog();
    EXPECT_EQ(-1, runAlone(c.source)) << c.source;
    std::string log = logText();
    // The expected line is the fixed prefix with the script name "t", followed by the case's
    // message; it is matched anywhere in the log.
    std::string line = std::string("Tse execute error in [t]. ") + c.message;
    EXPECT_NE(std::string::npos, log.find(line)) << c.source << "\n" << log;
    // find and rfind give the same position only when the prefix occurs at most once. With the
    // check above, that means exactly one error line per failed run.
    EXPECT_EQ(log.find("Tse execute error"), log.rfind("Tse execute error")) << c.source;
  }
}

// The inputs give exact or well-known results. The last three (_Sqrt(-1), _Exp(1000), _Log(0))
// must yield NaN and the two infinities, not run errors.
TEST_F(TseTest, MathsFunctionsKeepIeeeResults) {
  ASSERT_EQ(0, runAlone("a = _Abs(-2); s = _Sin(0); c = _Cos(0); t = _Tan(0); as = _ASin(1);"
                        "ac = _ACos(1); at = _ATan(1); sh = _Sinh(0); ch = _Cosh(0); th = _Tanh(0);"
                        "e = _Exp(1); l = _Log(_Exp(2)); l10 = _Log10(1000); q = _Sqrt(16);"
                        "nan = _Sqrt(-1); inf = _Exp(1000); ninf = _Log(0);"));
  const std::pair<const char*, double> expected[] = {
      {"a", 2},  {"s", 0},  {"c", 1},          {"t", 0},   {"as", M_PI / 2}, {"ac", 0},
      {"at", M_PI / 4}, {"sh", 0}, {"ch", 1}, {"th", 0}, {"e", M_E},       {"l", 2},
      {"l10", 3}, {"q", 4},
  };
  // EXPECT_DOUBLE_EQ allows a few units in the last place, since results such as M_PI / 2 from
  // _ASin(1) or M_E from _Exp(1) may round differently.
  for (const auto& e : expected) EXPECT_DOUBLE_EQ(e.second, num("t", e.first)) << e.first;
  // NaN is unequal even to itself, so it is tested with isnan rather than by comparison.
  EXPECT_TRUE(std::isnan(num("t", "nan")));
  // Infinities compare equal exactly, so plain EXPECT_EQ against HUGE_VAL and -HUGE_VAL is enough
  // here.
  EXPECT_EQ(HUGE_VAL, num("t", "inf"));
  EXPECT_EQ(-HUGE_VAL, num("t", "ninf"));
}

}  // namespace
