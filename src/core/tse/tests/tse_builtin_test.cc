// The built-ins and the object instructions: argument counts over the whole table, objects and
// arrays, strategy contexts in the store, text, time and files, run by scripts of our language.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "common/config_file.h"
#include "common/tag.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_ts_context.h"
#include "core/tse/tests/tse_test_support.h"

namespace {

// A count each built-in must refuse.
const std::map<std::string, size_t> kBadCount = {
    {"_ChangeTradeSL", 3}, {"_ClearAllTsShareAttr", 1}, {"_CloseAllTrade", 1},
    {"_CloseTradeByPeriod", 0}, {"_CloseTradeById", 1}, {"_CloseTradesByInstr", 2},
    {"_Debug", 0}, {"_GetArgv", 2}, {"_GetBarCount", 0}, {"_GetClosedTradeListByInstr", 2},
    {"_GetClosedTradeObjByInstr", 2}, {"_GetDealCurrencyList", 1}, {"_GetDealInstrumentList", 1},
    {"_GetInstrument", 1}, {"_GetLastOfferTime", 1}, {"_GetMarketCloseTime", 2},
    {"_GetMethodObj", 0}, {"_GetMultiOn2Period", 1}, {"_GetOffer", 0}, {"_GetOfferOnTrade", 1},
    {"_GetOpenPriceOnDay", 1}, {"_GetPivotPoint", 3}, {"_GetPointSize", 2},
    {"_GetPriceArray", 1}, {"_GetPriceBarByPos", 3}, {"_GetPriceBarByTime", 1},
    {"_GetSpread", 2}, {"_GetStartDate", 1}, {"_GetTimeByPeriod", 2}, {"_GetTradeCount", 0},
    {"_GetTradePLSum", 2}, {"_GetTradeObj", 2}, {"_GetTradeListByInstr", 2},
    {"_GetTradeObjByInstr", 2}, {"_GetTrailMoveTsName", 0}, {"_GetTrailStopName", 2},
    {"_GetTrailStopPeriod", 0}, {"_GetTradeMethodPeriod", 2}, {"_GetTradeMethodName", 0},
    {"_GetTsContextAttr", 2}, {"_GetTsContextObj", 1}, {"_GetTsShareAttr", 0}, {"_InStr", 3},
    {"_IsHoldOrder", 1}, {"_IsHoldTrade", 1}, {"_LoadImplPlan", 0}, {"_LoadTsContext", 1},
    {"_MakePriceBar", 4}, {"_OpenEntryOrder", 6}, {"_OpenMarketOrder", 7}, {"_OutPriceBar", 1},
    {"_PopUnPriceBar", 3}, {"_Print", 2}, {"_PushUnPriceBar", 0}, {"_Round", 1},
    {"_SetTradeMethodName", 1}, {"_SetTradeMethodPeriod", 3}, {"_SetTrailMoveTsName", 1},
    {"_SetTrailStopName", 3}, {"_SetTrailStopPeriod", 1}, {"_SaveTsContext", 0},
    {"_SetTsContext", 4}, {"_SetTsContextAttr", 1}, {"_SetTsContextTrail", 6},
    {"_SetTsShareAttr", 3}, {"_StrLen", 0}, {"_StrSplit", 1}, {"_SubStr", 2}, {"_ToDate", 0},
    {"_ToNumber", 2}, {"_ToString", 0}, {"_ToIntString", 2}, {"_Warn", 0}, {"_WriteFile", 2},
};

// Each handler in the null-terminated mfuns table is called with the count of arguments that
// kBadCount gives for it, every argument the number 1. It must throw ExecErr with "<name> argument
// error." and push nothing. A built-in missing from the map fails the ASSERT_NE, and a map entry
// with no built-in makes the map larger than the 74 entries that were walked.
TEST_F(TseTest, EveryBuiltInRefusesAWrongArgumentCount) {
  size_t n = 0;
  for (const _mfun* f = mfuns; f->name != nullptr; ++f, ++n) {
    auto bad = kBadCount.find(f->name);
    ASSERT_NE(kBadCount.end(), bad) << f->name;
    // Each built-in gets a fresh script of its own, so the stack check after the call sees only
    // what that one handler pushed.
    CTseMeta meta;
    std::string name = f->name;
    std::vector<_dat> args(bad->second, _dat::number(1));
    try {
      f->handler(name, args, &meta);
      // This is reached only when the handler returns without throwing.
      ADD_FAILURE() << name << " accepted " << bad->second << " arguments";
    } catch (const ExecErr& e) {
      EXPECT_EQ(name + " argument error.", e.message);
    }
    // This runs whether or not the handler threw, so a value pushed before the throw still fails.
    EXPECT_EQ(0u, meta.stackSize()) << name;
  }
  EXPECT_EQ(74u, n);
  EXPECT_EQ(kBadCount.size(), n);
}

// Scripts over a store with ten H1 bars of EUR/USD and an implementation-parameter element.
class TseBuiltinTest : public TseTest {
 protected:
  // SetUp builds ten H1 bars one hour apart from 1700000000, where bar i has ask close i + 1. So
  // position 9 and position -1 both read 10, time 1700003600 is bar 1 with close 2, and 1700001800
  // falls between two starts and finds no bar.
  void SetUp() override {
    TseTest::SetUp();
    CTblPriceBar::loadTimePeriod();
    CTblPriceBar::loadPriceKbnText();
    auto* bars = new std::vector<CTblPriceBar*>;
    for (int i = 0; i < 10; ++i) {
      auto* bar = new CTblPriceBar();
      bar->setInstrument("EUR/USD");
      bar->setPeriod("H1");
      bar->setStartDate(1700000000L + 3600L * i);
      bar->setAskClose(1.0 + i);
      bars->push_back(bar);
    }
    store_->setPriceBar("EUR/USD", "H1", bars, true);
    // The element tree has method m1 directly under implparam and m2 inside placeorder. Parents
    // are set by hand before each child is added, and attribute values stay texts, so "1e3"
    // compares equal as a text.
    entry_.reset(new CTag("implparam"));
    CTag* method = new CTag("method");
    method->addTagAttr("name", "m1");
    method->addTagAttr("lot", "0.5");
    method->addTagAttr("neg", "-2");
    method->addTagAttr("exp", "1e3");
    method->m_pParent = entry_.get();
    entry_->addChildTag(method);
    // A method inside "placeorder" is found as well as one beside it.
    CTag* place = new CTag("placeorder");
    place->m_pParent = entry_.get();
    entry_->addChildTag(place);
    CTag* inner = new CTag("method");
    inner->addTagAttr("name", "m2");
    inner->addTagAttr("lot", "2");
    inner->m_pParent = place;
    place->addChildTag(inner);
  }

  // Runs the source for EUR/USD with the element as implementation parameters.
  int run(const std::string& source) {
    // freeTse first drops the scripts of the previous case. The distinct codes -2 for a failed
    // load and -3 for a failed custom-function setup keep those failures apart from ts_exec's 0
    // and -1, so a failing case shows which stage broke.
    CTse::freeTse();
    if (load("t", source) != 0) return -2;
    if (CTse::ts_setCusFun() != 0) return -3;
    CTse::setInstrument("EUR/USD");
    CTse::setImplParamTag(entry_.get());
    return CTse::ts_exec("t");
  }

  std::unique_ptr<CTag> entry_;
};

struct ValueCase {
  const char* source;
  const char* var;
  double expected;
};

// The zone is Berlin, so _ToDate without a zone gives local time. Index values are truncated
// toward zero, so a[1.9] reads element 1 (2) and a[-0.5] reads element 0 (1). The array holds the
// variable itself, so v = 9 shows through as 9. p[9] + p.count is 10 + 10 = 20. m.lot + m.neg is
// 0.5 - 2 = -1.5. The lowercase "utc" still reads hour 2, the local hour. A Thursday gives week 4,
// so 4*1e4 + 2*100 + 0 + 59/100 = 40200.59.
TEST_F(TseBuiltinTest, ObjectsArraysAndValues) {
  ScopedTz tz("Europe/Berlin");
  const ValueCase cases[] = {
      {"a = [1, 2, 3]; x = a.count;", "x", 3},
      {"a = [1, 2, 3]; x = a[1.9];", "x", 2},
      {"a = [1, 2, 3]; x = a[-0.5];", "x", 1},
      {"a = [1, 2, 3]; x = a.first + 10 * a.last;", "x", 31},
      {"a = []; x = a.first + a.count;", "x", 0},
      {"v = 7; a = [v]; v = 9; x = a[0];", "x", 9},
      {"a = _StrSplit(\"x,y,z\", \",\"); x = a.count; y = a[2] == \"z\";", "y", 1},
      {"a = _StrSplit(\"x,y,z\", \",\"); x = a.last == \"z\";", "x", 1},
      {"t = 5; x = t[0];", "x", 0},
      {"p = _GetPriceArray(\"H9\", \"AskClose\"); x = p.count + p.first;", "x", 0},
      {"p = _GetPriceArray(\"H1\", \"Nope\"); x = p.count + p.last;", "x", 0},
      {"p = _GetPriceArray(\"H1\", \"AskClose\"); x = p[9] + p.count;", "x", 20},
      {"b = _GetPriceBarByPos(\"H1\", -1); x = b.askclose;", "x", 10},
      {"b = _GetPriceBarByPos(\"H1\", 9); x = b.askclose;", "x", 10},
      {"b = _GetPriceBarByPos(\"H1\", 10); x = b == 0;", "x", 1},
      {"b = _GetPriceBarByTime(\"H1\", 1700003600); x = b.askclose;", "x", 2},
      {"b = _GetPriceBarByTime(\"H1\", 1700001800); x = b == 0;", "x", 1},
      {"x = _GetBarCount(\"H1\");", "x", 10},
      {"d = _ToDate(1609459200, \"UTC\"); x = d.year * 100 + d.hour;", "x", 202100},
      {"d = _ToDate(1609459200); x = d.hour + d.time - 1609459200;", "x", 1},
      {"d = _ToDate(1625097600); x = d.hour;", "x", 2},
      // Thursday 1 July 2021, 00:00:59 UTC, 02:00:59 in Berlin; the text shows the calendar.
      {"d = _ToDate(1625097659); x = d.year * 1e4 + d.month * 100 + d.day;", "x", 20210701},
      {"d = _ToDate(1625097659); x = d.week * 1e4 + d.hour * 100 + d.min + d.sec / 100;", "x", 40200.59},
      {"d = _ToDate(1625097659); x = d.text == \"2021/07/01 02:00:59\";", "x", 1},
      {"d = _ToDate(1625097659, \"UTC\"); x = d.hour + (d.text == \"2021/07/01 00:00:59\");", "x", 1},
      {"d = _ToDate(1625097659, \"utc\"); x = d.hour;", "x", 2},
      {"d = _ToDate(1625097659, \"UTC\"); x = d.time;", "x", 1625097659},
      {"m = _GetMethodObj(\"m1\"); x = m.lot + m.neg;", "x", -1.5},
      {"m = _GetMethodObj(\"m1\"); x = m.exp == \"1e3\";", "x", 1},
      {"m = _GetMethodObj(\"m1\"); x = m.none == \"\";", "x", 1},
      {"m = _GetMethodObj(\"m2\"); x = m.lot;", "x", 2},
      {"m = _GetMethodObj(\"zz\"); x = m == 0;", "x", 1},
      {"_SetTsContextAttr(\"k\", \"2.5\"); c = _GetTsContextObj(); x = c.k + c.none;", "x", 2.5},
      {"x = _SubStr(\"abcdef\", 2, 10) == \"cdef\";", "x", 1},
      {"x = _SubStr(\"abcdef\", 6, 1) == \"\";", "x", 1},
      {"x = _SubStr(\"abcdef\", 2, 0) == \"\";", "x", 1},
      {"x = _SubStr(\"abcdef\", -1, 3) == \"\";", "x", 1},
      {"x = _Round(1.26, 0.1);", "x", 1.3},
      {"x = _Round(1.26, 0);", "x", 1.26},
      {"x = _Round(-1.4, 1);", "x", 0},
      {"x = _InStr(\"abc\", \"c\");", "x", 2},
      {"x = _InStr(\"abc\", \"z\");", "x", 18446744073709551616.0},
      {"x = _StrLen(\"abc\");", "x", 3},
      {"x = _ToNumber(\"  4.5x\");", "x", 4.5},
      {"x = _ToIntString(1e300) == \"2147483647\";", "x", 1},
      {"x = _GetArgv(-1) == \"\";", "x", 1},
      {"x = _GetMultiOn2Period(\"H1\", \"D1\");", "x", 24},
      {"x = _GetPointSize(\"XXX/YYY\") + _GetSpread(\"XXX/YYY\") + _GetOffer(\"XXX/YYY\", \"Ask\");", "x", 1},
      {"x = _GetTimeByPeriod(\"Q7\");", "x", -1},
      {"x = _GetLastOfferTime();", "x", 0},
      {"id = _OpenMarketOrder(\"B\", 1000, 1, 1, 2, 0); x = id == \"\";", "x", 1},
      {"x = _CloseAllTrade();", "x", 0},
  };
  // The tolerance is relative 1e-12 plus absolute 1e-9. Whole numbers and 40200.59 then pass
  // despite floating-point drift, while a real difference in any case still fails.
  for (const ValueCase& c : cases) {
    ASSERT_EQ(0, run(c.source)) << c.source << "\n" << logText();
    EXPECT_NEAR(c.expected, num("t", c.var), std::fabs(c.expected) * 1e-12 + 1e-9) << c.source;
  }
}

TEST_F(TseBuiltinTest, RunErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"a = [1]; x = a[-1];", "a array index overflow."},
      // Beyond 32 bits either way there is no element; a wrap would read element 0.
      {"a = [1]; x = a[-4294967296];", "a array index overflow."},
      {"a = [1]; x = a[4294967296];", "a array index overflow."},
      {"a = [1]; x = a[-1e300];", "a array index overflow."},
      {"a = [1]; x = a[0 / 0 + 0];", "division by zero."},
      {"a = [1]; x = a.foo;", "a has no member foo."},
      {"t = 5; x = t.foo;", "t.foo is not defined."},
      {"a = [1]; a = 5; x = a.count;", "a.count is not defined."},
      {"t = _GetTradeObj(); x = t.id;", "t is null."},
      {"b = _GetPriceBarByPos(\"H1\", 99); x = b.askclose;", "b is null."},
      {"b = _GetPriceBarByPos(\"H1\", 0); x = b.bidclos;", "b has no member bidclos."},
      {"m = _GetMethodObj(\"zz\"); x = m.lot;", "m is null."},
      {"p = _GetPriceArray(\"H9\", \"AskClose\"); x = p[0];", "p array index overflow."},
      {"x = _GetBarCount(1);", "_GetBarCount argument error."},
      {"x = _GetPriceArray(\"H1\", 1);", "_GetPriceArray argument error."},
      {"p = [1]; x = _GetPriceArray(p, \"AskClose\");", "_GetPriceArray argument error."},
      {"d = _ToDate(1, \"UTC\", 2);", "_ToDate argument error."},
      {"x = _GetOffer(\"EUR/USD\", \"Ask\", 1);", "_GetOffer argument error."},
      {"x = _GetTradeObj(\"1\", \"2\");", "_GetTradeObj argument error."},
      {"x = _MakePriceBar(1, 2, 3, 4, 5);", "_MakePriceBar period argument is not string."},
      {"o = [1]; x = _MakePriceBar(\"H2\", o, o, o, o);", "_MakePriceBar open argument error."},
      {"p = _GetPriceArray(\"H1\", \"AskClose\"); x = _MakePriceBar(\"H2\", p, 1, p, p);",
       "_MakePriceBar high argument error."},
      {"p = _GetPriceArray(\"H1\", \"AskClose\"); x = _MakePriceBar(\"H2\", p, p, 1, p);",
       "_MakePriceBar low argument error."},
      {"p = _GetPriceArray(\"H1\", \"AskClose\"); x = _MakePriceBar(\"H2\", p, p, p, 1);",
       "_MakePriceBar close argument error."},
      {"p = _GetPriceArray(\"H1\", \"AskClose\"); q = _GetPriceArray(\"H1\", \"Nope\"); "
       "x = _MakePriceBar(\"H2\", p, p, p, q);",
       "_MakePriceBar argument size is not equal."},
      {"x = _SubStr(\"abcdef\", 7, 1);", "Tse execute error in [t]. (line 1)\n"},
  };
  // The log is cleared before each case, so a message written by an earlier case cannot satisfy
  // the find. Each script must end ts_exec with -1.
  for (const auto& c : cases) {
    clearLog();
    EXPECT_EQ(-1, run(c.first)) << c.first;
    EXPECT_NE(std::string::npos, logText().find(c.second)) << c.first << "\n" << logText();
  }
  // Nothing was stored under the refused bar lists.
  EXPECT_EQ(nullptr, store_->getPriceBar("EUR/USD", "H2", true));
}

// No connector is given, so the trade calls send nothing and the run still succeeds. x is 0, and
// _ToDate(-1) takes the current clock, so its time lies past 1.7e9.
TEST_F(TseBuiltinTest, ConnectorLessRunsSendNothing) {
  ASSERT_EQ(0, run("_LoadImplPlan(\"a\", \"b\"); _ChangeTradeSL(\"1\", 1, 2, 0); _CloseTradeById(\"1\", 1); "
                   "_CloseTradesByInstr(\"B\"); x = _CloseTradeByPeriod(\"H1\") + _GetLastOfferTime(); "
                   "d = _ToDate(-1); y = d.time;"));
  EXPECT_EQ(0, num("t", "x"));
  EXPECT_GT(num("t", "y"), 1.7e9);  // the system clock
  EXPECT_NE(std::string::npos, logText().find("_LoadImplPlan: no database or no connector."));
}

// H3 is made from the ten ask closes, so it counts 10 bars and its last ask close is 10.
TEST_F(TseBuiltinTest, MakePriceBarStoresTheListAndRefusesAnEmptyKey) {
  ASSERT_EQ(0, run("p = _GetPriceArray(\"H1\", \"AskClose\"); b = _MakePriceBar(\"H3\", p, p, p, p); "
                   "x = _GetBarCount(\"H3\");"));
  EXPECT_EQ(10, num("t", "x"));
  std::vector<CTblPriceBar*>* made = store_->getPriceBar("EUR/USD", "H3", true);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(10.0, made->back()->getAskClose());
  // Without a run instrument nothing is built; the null list leaks nothing.
  CTse::freeTse();
  ASSERT_EQ(0, load("t", "p = [1]; q = _GetPriceArray(\"H1\", \"AskClose\"); x = _MakePriceBar(\"H4\", q, q, q, q) == 0;"));
  ASSERT_EQ(0, CTse::ts_setCusFun());
  ASSERT_EQ(0, CTse::ts_exec("t"));
  EXPECT_EQ(1, num("t", "x"));
}

TEST_F(TseBuiltinTest, ContextsGatherInTheRunAndGoToTheStore) {
  // Two calls with one class join into one context; the order id is a text.
  ASSERT_EQ(0, run("_SetTsContext(\"\", \"c\", \"n1\", \"a,b\", 1, 2); "
                   "_SetTsContext(\"\", \"c\", \"n2\", \"z\", 3); "
                   "x = _ToNumber(_GetTsContextAttr(\"z\")); _SaveTsContext(\"o1\");"));
  EXPECT_EQ(3, num("t", "x"));
  std::vector<CTblTsContext*>* list = store_->getTsContextList("o1", true);
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(1u, list->size());
  _indicator& block = (*list)[0]->getIndicator();
  EXPECT_EQ("a,b,z", block.Title);
  EXPECT_EQ("n1n2", block.Note);
  EXPECT_EQ((std::vector<double>{1, 2, 3}), block.values);
  EXPECT_EQ("o1", (*list)[0]->getOrderID());

  // The run attributes are gone in the next run; a known order keeps a set context, and a
  // load brings its signals back.
  ASSERT_EQ(0, run("x = _GetTsContextAttr(\"z\") == \"\"; _SetTsContext(\"o1\", \"d\", \"\", \"q\", 7); "
                   "_LoadTsContext(\"o1\", \"c\"); y = _ToNumber(_GetTsContextAttr(\"b\"));"));
  // x is 1 because the run attributes were cleared. y is 2 from attribute "b" of the loaded
  // context "c".
  EXPECT_EQ(1, num("t", "x"));
  EXPECT_EQ(2, num("t", "y"));
  // Order o1 now holds both "c" from the first run and "d", which was set straight under the known
  // order.
  ASSERT_EQ(2u, store_->getTsContextList("o1", true)->size());

  // 50 arguments keep 40 values; an empty id adds nothing to the store.
  std::string call = "_SetTsContext(\"\", \"e\", \"\", \"t\"";
  // The call has four fixed arguments plus 46 numbers, 50 in all, and only 40 values are kept. The
  // number id 12 becomes the text "12.000000", while the empty id stores nothing.
  for (int i = 0; i < 46; ++i) call += ", " + std::to_string(i);
  ASSERT_EQ(0, run(call + "); _SaveTsContext(\"\"); _SaveTsContext(12);"));
  EXPECT_EQ(nullptr, store_->getTsContextList("", true));
  std::vector<CTblTsContext*>* twelve = store_->getTsContextList("12.000000", true);
  ASSERT_NE(nullptr, twelve);
  ASSERT_EQ(1u, twelve->size());
  EXPECT_EQ(40u, (*twelve)[0]->getIndicator().values.size());

  // The trail call names only its class, but saves every context under the id.
  ASSERT_EQ(0, run("_SetTsContext(\"\", \"f\", \"\", \"t\", 1); _SetTsContext(\"\", \"g\", \"\", \"t\", 1); "
                   "_SetTsContextTrail(\"o2\", \"g\", \"H1\", \"tm\", \"H4\", \"ts\", \"mv\");"));
  // Contexts f and g are both saved under o2. Only g, the class named in the trail call, gets the
  // trade method name "tm", and the trail move name "mv" is kept for the order.
  std::vector<CTblTsContext*>* o2 = store_->getTsContextList("o2", true);
  ASSERT_NE(nullptr, o2);
  ASSERT_EQ(2u, o2->size());
  EXPECT_EQ("", (*o2)[0]->getTradeMethodName());
  EXPECT_EQ("tm", (*o2)[1]->getTradeMethodName());
  EXPECT_EQ("mv", store_->getTrailMoveTsName("o2", true));
  EXPECT_EQ("o2", (*o2)[0]->getOrderID());

  // A save with an empty run list still makes the order known: a later set context is kept,
  // and a load of an absent class gives a new empty context of that class.
  ASSERT_EQ(0, run("_SaveTsContext(\"o3\");"));
  // The save of an empty run list still creates an empty list for o3, and that list is what later
  // keeps set contexts for the order.
  ASSERT_NE(nullptr, store_->getTsContextList("o3", true));
  EXPECT_TRUE(store_->getTsContextList("o3", true)->empty());
  ASSERT_EQ(0, run("_SetTsContext(\"o3\", \"k\", \"\", \"t\", 5); _SetTsContext(\"o3\", \"k\", \"\", \"u\", 6);"));
  std::vector<CTblTsContext*>* o3 = store_->getTsContextList("o3", true);
  ASSERT_EQ(1u, o3->size());
  // The second call joined the run's copy and replaced the stored context of its class.
  EXPECT_EQ("t,u", (*o3)[0]->getIndicator().Title);
  EXPECT_EQ((std::vector<double>{5, 6}), (*o3)[0]->getIndicator().values);
  // Loading the absent class "zz" from o3 adds an empty "zz" context. Loading from the unknown
  // order o9 adds nothing, so o5 ends with exactly one context.
  ASSERT_EQ(0, run("_LoadTsContext(\"o3\", \"zz\"); _LoadTsContext(\"o9\", \"k\"); _SaveTsContext(\"o5\");"));
  std::vector<CTblTsContext*>* o5 = store_->getTsContextList("o5", true);
  ASSERT_NE(nullptr, o5);
  ASSERT_EQ(1u, o5->size());
  EXPECT_EQ("zz", (*o5)[0]->getIndicator().Class);
  EXPECT_EQ("o5", (*o5)[0]->getOrderID());

  // Share attributes last from run to run until cleared.
  ASSERT_EQ(0, run("_SetTsShareAttr(\"s\", \"v\");"));
  ASSERT_EQ(0, run("x = _GetTsShareAttr(\"s\") == \"v\"; _ClearAllTsShareAttr(); y = _GetTsShareAttr(\"s\") == \"\";"));
  EXPECT_EQ(1, num("t", "x"));
  EXPECT_EQ(1, num("t", "y"));
}

TEST_F(TseBuiltinTest, WriteFileStaysInTmp) {
  // The config points at a scratch base holding tmp, and initTse is called again with it and the
  // test store, so file names resolve inside that tmp.
  ScratchDir base("tse-write");
  std::filesystem::create_directories(base.file("tmp"));
  CConfigFile config(base.dir().c_str());
  CTse::initTse(&config, store_.get(), nullptr);
  ASSERT_EQ(0, run("_WriteFile(\"out.txt\", \"a%s\", \"1\"); _WriteFile(\"out.txt\", \"b\", \"2\"); "
                   "_WriteFile(\"out.txt\", \"zz\", \"3\");"));
  std::ifstream in(base.file("tmp/out.txt"), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The format text is written as given ("a%s"), and the mode 2 write adds "b" after it. Mode 3 is
  // refused and logged, so "zz" never reaches the file.
  EXPECT_EQ("a%sb", text);
  EXPECT_NE(std::string::npos, logText().find("Open mode error. [Mode]:3"));

  // These are parent references, an absolute path, a backslash escape and an empty name. The C++
  // literal "..\\\\x4" is the script text ..\\x4, which the script reads as ..\x4, and that form
  // is what the log shows.
  const char* escapes[] = {"../x1", "/tmp/x2", "sub/../../x3", "..\\\\x4", ""};
  for (const char* name : escapes) {
    clearLog();
    ASSERT_EQ(0, run(std::string("_WriteFile(\"") + name + "\", \"x\", \"1\");"));
    std::string shown = name;
    if (shown == "..\\\\x4") shown = "..\\x4";
    EXPECT_NE(std::string::npos, logText().find("Cannot open [" + shown + "] for output.")) << name;
  }
  // Only out.txt may exist under the base, and nothing may appear beside it, so no refused name
  // wrote anywhere.
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(base.dir())) files += e.is_regular_file();
  EXPECT_EQ(1u, files);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(base.dir()).parent_path() / "x1"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(base.dir()).parent_path() / "x3"));
}

TEST_F(TseBuiltinTest, WriteFileFollowsNoLinkOutOfTmp) {
  ScratchDir base("tse-write-link");
  linkTmpOutside(base.dir());
  CConfigFile config(base.dir().c_str());
  CTse::initTse(&config, store_.get(), nullptr);
  // With tmp set up by linkTmpOutside, both names are refused and logged. That includes the plain
  // f.txt, whose text has no separator escape or parent reference.
  for (const char* name : {"linkdir/x.txt", "f.txt"}) {
    clearLog();
    ASSERT_EQ(0, run(std::string("_WriteFile(\"") + name + "\", \"pwned\", \"1\");"));
    EXPECT_NE(std::string::npos, logText().find(std::string("Cannot open [") + name + "] for output.")) << name;
  }
  // After both refusals, outsideUntouched must still hold.
  EXPECT_TRUE(outsideUntouched(base.dir()));
}

}  // namespace
