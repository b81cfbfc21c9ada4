// Hostile trade scripts through the real parser library and engine: each ends with the engine's
// own error (or, for calls across scripts, runs as written) in bounded memory and CPU time, and
// the engine runs the next script afterwards.
#include <utility>
#include <vector>

#include "common/tests/bounded_child.h"
#include "core/tse/tests/hand_record.h"
#include "core/tse/tests/tse_test_support.h"

namespace {

struct Hostile {
  const char* what;
  std::map<std::string, std::string> scripts;  // name -> source; the run starts in "t"
  const char* error;                           // the run's log line, or null when it succeeds
  std::vector<std::pair<const char*, double>> values;  // variables of "t" after the run
};

// "n = inc(n);" count times.
std::string calls(int count) {
  std::string out = "n = 0;\n";
  for (int i = 0; i < count; ++i) out += "n = inc(n);\n";
  return out;
}

// Doubles s from 16 bytes to 16 << n bytes.
std::string doubled(int n) {
  return "s = \"0123456789abcdef\"; i = 0; while (i < " + std::to_string(n) + ") { s = s + s; i++; }\n";
}

class TseHostileTest : public TseTest {
 protected:
  // Runs the case and then another script; true when both end as the case says.
  bool runCase(const Hostile& c) {
    CTse::freeTse();
    for (const auto& s : c.scripts) {
      if (load(s.first, s.second) != 0) return report(c, "does not parse");
    }
    if (load("after", "ok = 1;") != 0 || CTse::ts_setCusFun() != 0) return report(c, "does not load");
    clearLog();
    int rc = CTse::ts_exec("t");
    std::string log = logText();
    if (c.error == nullptr && rc != 0) return report(c, "failed: " + log);
    if (c.error != nullptr) {
      std::string line = std::string("Tse execute error in [t]. ") + c.error;
      if (rc != -1 || log.find(line) == std::string::npos) return report(c, "logged: " + log);
    }
    for (const auto& v : c.values) {
      if (num("t", v.first) != v.second) {
        return report(c, std::string(v.first) + " is " + std::to_string(num("t", v.first)));
      }
    }
    if (!CTse::m_stkFrame.empty()) return report(c, "left call frames");
    // The engine goes on.
    if (CTse::ts_exec("after") != 0 || num("after", "ok") != 1) return report(c, "next run failed");
    return true;
  }

  static bool report(const Hostile& c, const std::string& text) {
    fprintf(stderr, "%s: %s\n", c.what, text.substr(0, 2000).c_str());
    return false;
  }
};

TEST_F(TseHostileTest, HostileScriptsEndWithTheEnginesError) {
  const Hostile cases[] = {
      {"text doubled 40 times", {{"t", doubled(40)}}, "text length limit exceeded. (line 1)", {}},
      {"array of itself twice",
       {{"t", "a = [];\nwhile (1) { a = [a, a]; }"}},
       "memory limit exceeded. (line 2)",
       {}},
      {"ever longer texts kept",
       {{"t", "a = []; s = \"x\"; while (1) { s = s + \"y\"; a = [a, s]; }"}},
       "memory limit exceeded.",
       {}},
      {"split of a long text again and again",
       {{"t", doubled(19) + "while (1) { p = _StrSplit(s, \"a\"); }"}},
       "memory limit exceeded. (line 2)",
       {}},
      {"share attributes filled with long texts",
       {{"t", doubled(20) + "k = 0; while (1) { _SetTsShareAttr(\"k\" + k, s); k++; }"}},
       "memory limit exceeded. (line 2)",
       {}},
      // Calls across scripts return to their caller: nothing nests after them, and what follows
      // in the caller runs once, in its own loop.
      {"500 calls across scripts in a row",
       {{"lib", "function inc(v) { return v + 1; }"}, {"t", calls(500)}},
       nullptr,
       {{"n", 500}}},
      {"break after a call across scripts",
       {{"lib", "function g() { return 1; }"},
        {"t",
         "after = 0; while (1) { g(); break; after = after + 1; }\n"
         "for (;;) { if (g()) break; after = after + 10; }\n"
         "k = 0; while (k < 3) { k++; if (g()) { if (k == 2) break; } after = after + 100; }\n"
         "done = 1;"}},
       nullptr,
       {{"after", 100}, {"done", 1}, {"k", 2}}},
      {"calls back and forth between scripts",
       {{"lib", "function via(y) { return back(y) * 2; }"},
        {"t", "function back(x) { return x + 1; }\nr = via(1); r2 = via(r); tail = 1;"}},
       nullptr,
       {{"r", 4}, {"r2", 10}, {"tail", 1}}},
      {"endless recursion across scripts",
       {{"lib", "function ping(k) { return pong(k + 1); }"},
        {"t", "function pong(k) { return ping(k); }\nr = pong(0);"}},
       "nesting limit exceeded.",
       {}},
      // The line of the failing code, and its script when that is not the one run.
      {"an error in another script's function",
       {{"lib", "function bad(x) {\n  y = 2;\n  return x / 0;\n}"}, {"t", "y = 1;\n\nz = bad(y);\n"}},
       "division by zero. (line 3 of lib)",
       {}},
      {"an error on a later line",
       {{"t", "x = 1;\ny = \"a\";\n\nz = x %\n  0;"}},
       "division by zero. (line 4)",
       {}},
  };
  for (const Hostile& c : cases) {
    // A few hundred MiB at most: the budget is 128 MiB, and the sanitizer adds its own.
    ChildEnd end = runBounded(1024, 60, [&] { return runCase(c); });
    EXPECT_TRUE(end.ok()) << c.what << ": " << end.describe();
  }
}

// Code from a parser that gives no lines runs as before, and its errors name none.
TEST_F(TseHostileTest, ErrorsOfCodeWithoutLinesNameNone) {
  HandRecord rec;
  rec.number("1", 1);
  rec.number("0", 0);
  rec.number("r", 0);
  rec.code(".valpush 1 .valpush 0 .div .varpush r .assign .xpop .stop");
  CTse::m_mapTseMeta["old"] = new CTseMeta("old", rec.data(), CTse::m_mapInst);
  clearLog();
  EXPECT_EQ(-1, CTse::ts_exec("old"));
  std::string log = logText();
  EXPECT_NE(std::string::npos, log.find("Tse execute error in [old]. division by zero.\n")) << log;
}

}  // namespace
