// Scripts built from hand-made parse records: what the builder keeps, how the machine treats
// code the parser never emits, the value stack and the symbol table text.
#include "core/tse/tests/hand_record.h"
#include "core/tse/tests/tse_test_support.h"

namespace {

class TseMetaTest : public TseTest {
 protected:
  // Enters the record as script "h", registers its functions and runs it.
  int runRecord(HandRecord& rec) {
    CTse::freeTse();
    CTse::m_mapTseMeta["h"] = new CTseMeta("h", rec.data(), CTse::m_mapInst);
    if (CTse::ts_setCusFun() != 0) return -3;
    return CTse::ts_exec("h");
  }
  bool logged(const std::string& message) {
    return logText().find("Tse execute error in [h]. " + message) != std::string::npos;
  }
};

TEST_F(TseMetaTest, FirstOfTwoSymbolsOfOneNameIsKept) {
  HandRecord rec;
  rec.number("x", 1);
  rec.number("x", 2);
  rec.number("r", 0);
  rec.code(".valpush x .varpush r .assign .xpop .stop");
  ASSERT_EQ(0, runRecord(rec));
  EXPECT_EQ(1, num("h", "r"));
}

TEST_F(TseMetaTest, UnknownInstructionEndsTheCodeSilently) {
  HandRecord rec;
  rec.number("1", 1);
  rec.number("2", 2);
  rec.number("r", 0);
  rec.code(".valpush 1 .varpush r .assign .xpop .bogus .valpush 2 .varpush r .assign .xpop .stop");
  ASSERT_EQ(0, runRecord(rec));
  EXPECT_EQ(1, num("h", "r"));
  EXPECT_EQ("", logText());
}

TEST_F(TseMetaTest, ParameterWithoutSymbolIsNull) {
  HandRecord rec;
  rec.number("0", 0);
  rec.number("1", 1);
  // "p" exists only in the parameter list, not in the table.
  rec.function("f", 7, {"p"});
  rec.code(".valpush 1 .call f 1 .xpop .stop .valpush 0 .ret");
  CTseMeta meta("h", rec.data(), CTse::m_mapInst);
  _symbol* f = meta.getSymbol("f");
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(1u, f->value.fun->params.size());
  EXPECT_EQ(nullptr, f->value.fun->params[0]);
  EXPECT_EQ(nullptr, meta.getSymbol("p"));
  EXPECT_EQ(0, runRecord(rec));
}

TEST_F(TseMetaTest, EmptyCodeAndEmptyPieces) {
  HandRecord empty;
  empty.number("r", 5);
  ASSERT_EQ(0, runRecord(empty));
  EXPECT_EQ(5, num("h", "r"));

  // A for loop whose initialisation, condition and step are empty: the body never runs.
  HandRecord loop;
  for (const char* n : {"1", "7", "8", "9", "11"}) loop.number(n, atof(n));
  loop.number("r", 0);
  loop.code(".forcode .jump 9 .jump 8 .jump 7 .jump 11 .stop .stop .stop "
            ".valpush 1 .varpush r .assign .stop .stop");
  ASSERT_EQ(0, runRecord(loop)) << logText();
  EXPECT_EQ(0, num("h", "r"));

  // An empty while condition pops none, which is false.
  HandRecord w;
  for (const char* n : {"1", "5", "9"}) w.number(n, atof(n));
  w.number("r", 0);
  w.code(".whilecode .jump 5 .jump 9 .stop .valpush 1 .varpush r .assign .stop .stop");
  ASSERT_EQ(0, runRecord(w)) << logText();
  EXPECT_EQ(0, num("h", "r"));
}

struct BrokenCase {
  const char* what;
  const char* code;
  const char* message;
};

TEST_F(TseMetaTest, BrokenCodeStopsTheRunWithAnError) {
  const BrokenCase cases[] = {
      {"operand at the end", ".varpush", "operand missing."},
      {"unknown operand", ".varpush nowhere .stop", "operand missing."},
      {"call without count", ".call f", "operand missing."},
      {"jump beyond the code", ".jump 100 .stop", "jump out of code."},
      {"jump onto an operand", ".valpush 1 .jump -1 .stop", "jump out of code."},
      {"block without its jumps", ".ifcode .stop", "control block broken."},
      {"body without return", ".call f 0 .xpop .stop .valpush 1 .stop", "f did not return."},
  };
  for (const BrokenCase& c : cases) {
    HandRecord rec;
    for (const char* n : {"0", "1", "100", "-1"}) rec.number(n, atof(n));
    rec.function("f", 5, {});
    rec.code(c.code);
    clearLog();
    EXPECT_EQ(-1, runRecord(rec)) << c.what;
    EXPECT_TRUE(logged(c.message)) << c.what << "\n" << logText();
    EXPECT_TRUE(CTse::m_stkFrame.empty()) << c.what;
  }
}

TEST_F(TseMetaTest, StackAndSymbolTable) {
  CTseMeta empty;
  _dat none = empty.pop();
  EXPECT_EQ(-1, none.kind);
  EXPECT_EQ(nullptr, none.sym);
  empty.push(2.5);
  EXPECT_EQ(2.5, empty.pop().dbl);
  empty.run();
  EXPECT_EQ("", empty.toString());

  HandRecord rec;
  rec.number("x", 1);
  rec.text("s", "abc");
  rec.function("f", 0, {});
  rec.code(".stop");
  CTseMeta meta("h", rec.data(), CTse::m_mapInst);
  EXPECT_EQ("SymbolName:f\nSymbolName:s SymbolVal:abc\nSymbolName:x SymbolVal:1.000000\n",
            meta.toString());
  // Texts are copies: the record may go.
  EXPECT_NE(nullptr, meta.getSymbol("s")->value.str);
  EXPECT_STREQ("abc", meta.getSymbol("s")->value.str);

  // Temporaries go to the clean-up list and are freed by kind.
  char* text = strdup("temp");
  meta.dump(text, PTR_TEXT);
  meta.push(text);
  meta.push(new std::vector<time_t>{1, 2}, "time_t[]");
  meta.dump(meta.pop().sym->value.obj, PTR_TIMES);
  meta.clearDump();
}

}  // namespace

// A member read on a symbol of another script (a function's result handed back by reference)
// looks the name up in the running script, as for any object: its own symbol of that name, or
// none; only a symbol of the running script is taken as it is.
TEST_F(TseMetaTest, MemberOfAnotherScriptsSymbolGoesByName) {
  const struct {
    const char* what;
    bool callerHasO;
    int result;
    const char* message;
  } cases[] = {
      {"caller without the name", false, -1, "o is not exist."},
      {"caller with a number of the name", true, -1, "o.count is not defined."},
  };
  for (const auto& c : cases) {
    CTse::freeTse();
    clearLog();
    // Library "a": g builds a two-element array in its own "o" and returns "o" itself.
    HandRecord lib;
    for (const char* n : {"1", "2"}) lib.number(n, atof(n));
    lib.number("o", 0);
    lib.function("g", 1, {});
    lib.code(".stop .valpush 1 .valpush 2 .newary 2 .varpush o .assign .xpop .varpush o .ret");
    HandRecord run;
    run.number("g", 0);
    run.number("0", 0);
    run.number("count", 0);
    run.number("x", -1);
    if (c.callerHasO) run.number("o", 0);
    run.code(".call g 0 .varpush count .evalobj .varpush x .assign .xpop .stop");
    CTse::m_mapTseMeta["a"] = new CTseMeta("a", lib.data(), CTse::m_mapInst);
    CTse::m_mapTseMeta["h"] = new CTseMeta("h", run.data(), CTse::m_mapInst);
    ASSERT_EQ(0, CTse::ts_setCusFun()) << c.what;
    EXPECT_EQ(c.result, CTse::ts_exec("h")) << c.what;
    EXPECT_TRUE(logged(c.message)) << c.what << "\n" << logText();
    EXPECT_EQ(-1, num("h", "x")) << c.what;
  }
  // The same read in the library's own code takes its symbol: two elements.
  CTse::freeTse();
  HandRecord own;
  for (const char* n : {"1", "2"}) own.number(n, atof(n));
  own.number("o", 0);
  own.number("count", 0);
  own.number("x", -1);
  own.code(".valpush 1 .valpush 2 .newary 2 .varpush o .assign .xpop "
           ".varpush o .varpush count .evalobj .varpush x .assign .xpop .stop");
  ASSERT_EQ(0, runRecord(own)) << logText();
  EXPECT_EQ(2, num("h", "x"));
}
