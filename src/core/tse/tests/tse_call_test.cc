// Calls: script functions with value-result parameters, recursion, calls across scripts,
// errors deep in calls, built-ins and maths functions, and the fall-through to indicators.
#include <functional>

#include "core/tse/tests/hand_record.h"
#include "core/tse/tests/tse_test_support.h"

namespace {

// A built-in for the tests: keeps what it was called with and pushes the argument count.
struct Probe {
  static std::string name;
  static std::vector<std::string> args;
  static int calls;
  static void handler(std::string& called, std::vector<_dat>& list, CTseMeta* meta) {
    ++calls;
    name = called;
    args.clear();
    for (const _dat& d : list) args.push_back(d.kind == -1 ? "none" : CTse::dat2str(d));
    meta->push(static_cast<double>(list.size()));
  }
};
std::string Probe::name;
std::vector<std::string> Probe::args;
int Probe::calls = 0;

class TseCallTest : public TseTest {
 protected:
  void SetUp() override {
    TseTest::SetUp();
    Probe::calls = 0;
    CTse::m_mapPredComFun["_Probe"] = Probe::handler;
  }
  void TearDown() override {
    CTse::m_mapPredComFun.erase("_Probe");
    CTse::m_mapPredComFun.erase("_Print");
    TseTest::TearDown();
  }
  bool logged(const std::string& line) { return logText().find(line) != std::string::npos; }
};

TEST_F(TseCallTest, VariablesArePassedByValueAndResult) {
  loadAll({{"t",
            "function bump(a) { a = a + 1; return a * 10; }\n"
            "function setp(p) { p = 7; return 0; }\n"
            "x = 1; y = bump(x);\n"          // x receives the parameter's final value
            "z = bump(5); five = 5;\n"       // a number constant is not written back
            "setp(\"lit\"); lit = \"lit\" == \"lit\";\n"  // nor is a text literal
            "w = 3; setp(w + 0);\n"}});      // nor an expression's value
  ASSERT_EQ(0, CTse::ts_exec("t")) << logText();
  EXPECT_EQ(2, num("t", "x"));
  EXPECT_EQ(20, num("t", "y"));
  EXPECT_EQ(60, num("t", "z"));
  EXPECT_EQ(5, num("t", "five"));
  EXPECT_EQ(1, num("t", "lit"));
  _symbol* literal = sym("t", "\"lit\"");
  ASSERT_NE(nullptr, literal);
  EXPECT_EQ(SYM_STRING, literal->symType);
  EXPECT_EQ(3, num("t", "w"));
  EXPECT_EQ(7, num("t", "p"));
}

TEST_F(TseCallTest, RecursionSharesTheParameters) {
  loadAll({{"t",
            "function down(k) { if (k <= 0) return 0; return 1 + down(k - 1); }\n"
            "r = down(50);"}});
  ASSERT_EQ(0, CTse::ts_exec("t")) << logText();
  EXPECT_EQ(50, num("t", "r"));
  // There are no locals: the innermost call's binding is what stays.
  EXPECT_EQ(0, num("t", "k"));
  EXPECT_TRUE(CTse::m_stkFrame.empty());
}

TEST_F(TseCallTest, CallsAcrossScripts) {
  loadAll({{"lib", "function twice(v) { v = v * 2; return v; }"},
           {"main",
            "a = 4; r = twice(a); after = 1;\n"
            "s = 0; for (i = 0; i < 3; i++) { s += twice(i); }\n"
            "while (1) { q = twice(1); break; }\n"}});
  ASSERT_EQ(0, CTse::ts_exec("main")) << logText();
  EXPECT_EQ(8, num("main", "r"));
  EXPECT_EQ(8, num("main", "a"));  // value-result across scripts too
  EXPECT_EQ(1, num("main", "after"));
  // twice(i) doubles i as well: 0, then 1 becomes 2, then 3 ends the loop.
  EXPECT_EQ(2, num("main", "s"));
  EXPECT_EQ(2, num("main", "q"));
  EXPECT_EQ(3, num("main", "i"));
}

TEST_F(TseCallTest, ErrorDeepInCallsEndsTheWholeRun) {
  loadAll({{"t",
            "function a(x) { return b(x) + 1; }\n"
            "function b(y) { return c(y) + 1; }\n"
            "function c(z) { while (1) { if (z) return z / 0; } }\n"
            "r = a(1); after = 1;"}});
  EXPECT_EQ(-1, CTse::ts_exec("t"));
  std::string log = logText();
  EXPECT_NE(std::string::npos, log.find("Tse execute error in [t]. division by zero."));
  EXPECT_EQ(log.find("Tse execute error"), log.rfind("Tse execute error"));
  EXPECT_EQ(0, num("t", "after"));
  EXPECT_TRUE(CTse::m_stkFrame.empty());
  EXPECT_EQ(0u, CTse::m_mapTseMeta["t"]->stackSize());
  // The next run starts clean.
  CTse::m_mapTseMeta["t"]->getSymbol("z")->value.dbl = 0;
  EXPECT_EQ(-1, CTse::ts_exec("t"));
}

struct CallError {
  const char* source;
  const char* message;
};

TEST_F(TseCallTest, CallErrors) {
  const CallError cases[] = {
      {"function f(a, b) { return a; } f(1);", "f argument error."},
      {"function f(a) { return a; } f(1, 2);", "f argument error."},
      {"r = _Nope(1);", "_Nope is not exist."},
      {"r = _taNOPE(\"H1\", \"Ask\");", "NOPE is not exist."},
      {"r = x_tay_ta();", "xy is not exist."},
  };
  for (const CallError& c : cases) {
    clearLog();
    EXPECT_EQ(-1, runAlone(c.source)) << c.source;
    EXPECT_TRUE(logged(std::string("Tse execute error in [t]. ") + c.message)) << c.source << "\n" << logText();
  }

  // A registered name whose script has no such function symbol.
  ASSERT_EQ(0, runAlone("x = 1; r = 0;"));
  CTse::m_mapCustFun["ghost"] = CTse::m_mapTseMeta["t"];
  CTse::m_mapCustFun["x"] = CTse::m_mapTseMeta["t"];
  ASSERT_EQ(0, load("u", "ghost(); "));
  ASSERT_EQ(0, load("v", "x(); "));
  clearLog();
  EXPECT_EQ(-1, CTse::ts_exec("u"));
  EXPECT_TRUE(logged("Tse execute error in [u]. ghost is not exist.")) << logText();
  EXPECT_EQ(-1, CTse::ts_exec("v"));
  EXPECT_TRUE(logged("Tse execute error in [v]. x is not function.")) << logText();
}

TEST_F(TseCallTest, BuiltInsGetTheirArgumentsInOrder) {
  loadAll({{"t", "a = \"one\"; r = _Probe(a, 2, \"three\"); n = _Probe();"}});
  ASSERT_EQ(0, CTse::ts_exec("t")) << logText();
  EXPECT_EQ(2, Probe::calls);
  EXPECT_EQ("_Probe", Probe::name);
  EXPECT_EQ(3, num("t", "r"));
  EXPECT_EQ(0, num("t", "n"));
  EXPECT_TRUE(Probe::args.empty());
}

TEST_F(TseCallTest, MissingArgumentsArriveAsNone) {
  // Three arguments asked for, one value on the stack: the first two are none.
  HandRecord rec;
  rec.number("3", 3);
  rec.number("r", 0);
  rec.number("_Probe", 0);
  rec.code(".valpush 3 .call _Probe 3 .varpush r .assign .xpop .stop");
  CTse::m_mapTseMeta["h"] = new CTseMeta("h", rec.data(), CTse::m_mapInst);
  ASSERT_EQ(0, CTse::ts_exec("h")) << logText();
  EXPECT_EQ((std::vector<std::string>{"none", "none", "3.000000"}), Probe::args);
  EXPECT_EQ(3, num("h", "r"));
}

TEST_F(TseCallTest, ScriptFunctionsComeFirst) {
  CTse::m_mapPredComFun["_Print"] = Probe::handler;
  loadAll({{"t",
            "function _Print(t) { got = t; return 0; }\n"
            "function _Sqrt(v) { return v; }\n"
            "_Print(\"x\"); r = _Sqrt(16);"}});
  ASSERT_EQ(0, CTse::ts_exec("t")) << logText();
  EXPECT_EQ(0, Probe::calls);
  EXPECT_EQ(16, num("t", "r"));
}

// A call site remembers where its name led; any change of the name tables, between runs or
// during one, sends it to the new place on its next call.
struct Doubler {
  static int calls;
  static void handler(std::string&, std::vector<_dat>& list, CTseMeta* meta) {
    ++calls;
    meta->push(2 * (list.empty() ? 0 : CTse::dat2dbl(list[0])));
  }
};
int Doubler::calls = 0;

// Replaces itself with the doubler on its first call.
void flip(std::string&, std::vector<_dat>&, CTseMeta* meta) {
  CTse::m_mapPredComFun["_Flip"] = Doubler::handler;
  meta->push(-1.0);
}

TEST_F(TseCallTest, CallSitesFollowChangedNames) {
  const char* const source = "r = _taQQ(3);";
  const struct {
    const char* what;
    std::function<void()> change;
    int result;
    double r;
    const char* message;
  } steps[] = {
      {"nothing of the name: an indicator", [] {}, -1, 0, "QQ is not exist."},
      {"a built-in added", [] { CTse::m_mapPredComFun["_taQQ"] = Probe::handler; }, 0, 1, ""},
      {"unchanged", [] {}, 0, 1, ""},
      {"the built-in replaced",
       [] { CTse::m_mapPredComFun.emplace("_other", Probe::handler);
            CTse::m_mapPredComFun.erase("_taQQ");
            CTse::m_mapPredComFun.emplace("_taQQ", Doubler::handler); }, 0, 6, ""},
      {"a maths function of the name", [] { CTse::m_mapPredMathFun["_taQQ"] = [](double v) { return v + 1; }; },
       0, 4, ""},
      {"a script function of the name",
       [] { CTse::m_mapCustFun["_taQQ"] = CTse::m_mapTseMeta["lib"]; }, 0, 30, ""},
      {"the script function dropped", [] { CTse::m_mapCustFun.erase("_taQQ"); }, 0, 4, ""},
      {"all dropped",
       [] { CTse::m_mapPredMathFun.erase("_taQQ"); CTse::m_mapPredComFun.erase("_taQQ"); },
       -1, 0, "QQ is not exist."},
  };
  loadAll({{"lib", "function _taQQ(v) { return v * 10; }"}, {"t", source}});
  CTse::m_mapCustFun.erase("_taQQ");
  for (const auto& step : steps) {
    step.change();
    clearLog();
    EXPECT_EQ(step.result, CTse::ts_exec("t")) << step.what << "\n" << logText();
    if (step.result == 0) {
      EXPECT_EQ(step.r, num("t", "r")) << step.what;
    } else {
      EXPECT_TRUE(logged(step.message)) << step.what << "\n" << logText();
    }
  }
  CTse::m_mapPredComFun.erase("_other");

  // An entry kept and written later still counts as a change.
  auto slot = CTse::m_mapPredComFun["_taQQ"];
  slot = Probe::handler;
  ASSERT_EQ(0, CTse::ts_exec("t")) << logText();
  EXPECT_EQ(1, num("t", "r"));
  slot = Doubler::handler;
  ASSERT_EQ(0, CTse::ts_exec("t")) << logText();
  EXPECT_EQ(6, num("t", "r"));

  // During a run: the first call replaces the built-in, the second goes to the replacement.
  CTse::m_mapPredComFun["_Flip"] = flip;
  Doubler::calls = 0;
  ASSERT_EQ(0, runAlone("s = 0; for (i = 0; i < 3; i++) { s += _Flip(i); }")) << logText();
  EXPECT_EQ(-1 + 2 + 4, num("t", "s"));
  EXPECT_EQ(2, Doubler::calls);
  CTse::m_mapPredComFun.erase("_Flip");
  CTse::m_mapPredComFun.erase("_taQQ");
}

TEST_F(TseCallTest, TwoScriptsDefiningOneFunction) {
  ASSERT_EQ(0, load("a", "function f() { return 1; }"));
  ASSERT_EQ(0, load("b", "function g() { return 1; } function f() { return 2; }"));
  EXPECT_EQ(-1, CTse::ts_setCusFun());
  EXPECT_TRUE(logged("ts function name is overlap. -->f")) << logText();
  EXPECT_EQ(CTse::m_mapTseMeta["a"], CTse::m_mapCustFun["f"]);
}

}  // namespace

namespace {

// The sample scripts beside the tests (also seeds of the parser's fuzzer) each end by setting
// ok to 1.
TEST_F(TseTest, SampleScriptsRunToTheirChecks) {
  const std::string dir = QUILLMAR_SOURCE_DIR "/src/core/tse/tests/data/";
  int scripts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".ts") continue;
    std::ifstream in(entry.path());
    std::stringstream source;
    source << in.rdbuf();
    ASSERT_EQ(0, runAlone(source.str())) << entry.path() << "\n" << logText();
    EXPECT_EQ(1, num("t", "ok")) << entry.path();
    ++scripts;
  }
  EXPECT_GE(scripts, 3);
}

}  // namespace
