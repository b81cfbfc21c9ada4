// Offer, pivot, trade and strategy-name built-ins over a store filled through its own
// operations: two instruments with offers, open and closed trades, an entry order, two
// support/resistance sets and the contexts of one order; called directly with argument tables.
#include <cmath>

#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_point.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/tse/tests/builtin_call.h"
#include "core/tse/tests/tse_test_support.h"

namespace {

class TseMarketTest : public TseTest {
 protected:
  void SetUp() override {
    TseTest::SetUp();
    CTblPriceBar::loadTimePeriod();
    offer("EUR/USD", 1.2003, 1.2000, 0.0001, 1.2100, 1.1900);
    offer("USD/JPY", 150.02, 150.00, 0.01, 151, 149);
    // 104 is marked removed: the lists leave it out, the counts do not.
    openTrade("101", "EUR/USD", "B", 5, 1);
    openTrade("102", "EUR/USD", "S", -2, 1);
    openTrade("103", "USD/JPY", "B", 7, 1);
    openTrade("104", "EUR/USD", "B", 1, 9);
    closedTrade("90", "EUR/USD");
    closedTrade("91", "EUR/USD");
    store_->updateLastClosedTrade("EUR/USD", "91", true);
    // The newest trade of USD/JPY is still open.
    store_->updateLastClosedTrade("USD/JPY", "103", true);
    CTblOrder* order = new CTblOrder();
    order->setOrderID("e1");
    order->setInstrument("USD/JPY");
    ASSERT_EQ(1, store_->updateOrder("e1", order, true));
    order->release();
    // Pivot 1.2000 (R1 1.2100, R2 1.2200, R3 1.2300, S1 1.1900 ...), then pivot 1.2100.
    points_[0] = point(1.2100, 1.1900, 1.2000, 1700000000L);
    points_[1] = point(1.3000, 1.1000, 1.2300, 1700086400L);
    store_->setTsContext("o101", "c", "H1", "tm", "H4", "ts", "mv", true);
  }
  void TearDown() override {
    runOn("", "");
    TseTest::TearDown();
  }

  void offer(const char* symbol, double ask, double bid, double pointSize, double hi, double lo) {
    CTblOffer* o = new CTblOffer("1", symbol, ask, bid, 1700000000L, pointSize);
    o->setHi(hi);
    o->setLow(lo);
    ASSERT_EQ(1, store_->updateOffer(symbol, o, true));
  }
  void openTrade(const char* id, const char* symbol, const char* bs, double pl, int status) {
    CTblTrade* t = trade(id, symbol, bs);
    t->setPL(pl);
    ASSERT_EQ(1, store_->updateOpenTrade(id, t, true));
    t->release();
    if (status != 1) store_->setTradeStatus(id, status, true);
  }
  void closedTrade(const char* id, const char* symbol) {
    CTblTrade* t = trade(id, symbol, "S");
    ASSERT_EQ(1, store_->updateClosedTrade(id, t, true));
    t->release();
  }
  static CTblTrade* trade(const char* id, const char* symbol, const char* bs) {
    CTblTrade* t = new CTblTrade();
    t->setTradeID(id);
    t->setInstrument(symbol);
    t->setBS(bs);
    t->setAmount(1000);
    t->setOpenOrderID((std::string("o") + id).c_str());
    return t;
  }
  // Stores the floor pivots of a daily bar; the set's time.
  time_t point(double high, double low, double close, long start) {
    CTblPriceBar bar;
    bar.setInstrument("EUR/USD");
    bar.setPeriod("D1");
    bar.setStartDate(start);
    bar.setAskHigh(high);
    bar.setAskLow(low);
    bar.setAskClose(close);
    CTblPoint* p = new CTblPoint("EUR/USD", &bar, 0.0001);
    time_t t = p->getTime();
    store_->addPoint("EUR/USD", p, true);
    return t;
  }

  // Sets the run's instrument and trade id.
  static void runOn(const char* instrument, const char* tradeId) {
    CTse::setInstrument(instrument);
    CTse::setTradeId(tradeId);
  }

  time_t points_[2] = {0, 0};
};

struct NumberCase {
  const char* instrument;  // the run's
  const char* tradeId;     // the run's
  const char* name;
  std::vector<BuiltinArg> args;
  double expected;
};

TEST_F(TseMarketTest, NumbersFromOffersTradesAndPivots) {
  const NumberCase cases[] = {
      // Offers: the kind is exact, an omitted instrument is the run's, an unknown one gives 0
      // (point size 1).
      {"EUR/USD", "", "_GetOffer", {"Ask"}, 1.2003},
      {"EUR/USD", "", "_GetOffer", {"Bid"}, 1.2000},
      {"EUR/USD", "", "_GetOffer", {"High"}, 1.2100},
      {"EUR/USD", "", "_GetOffer", {"Low"}, 1.1900},
      {"EUR/USD", "", "_GetOffer", {"USD/JPY", "Bid"}, 150.00},
      {"EUR/USD", "", "_GetOffer", {"EUR/USD", "ask"}, 0},
      {"EUR/USD", "", "_GetOffer", {"Spread"}, 0},
      {"EUR/USD", "", "_GetOffer", {"XXX/YYY", "Ask"}, 0},
      {"", "", "_GetOffer", {"Ask"}, 0},
      {"EUR/USD", "", "_GetSpread", {}, 3},
      {"EUR/USD", "", "_GetSpread", {"USD/JPY"}, 2},
      {"EUR/USD", "", "_GetSpread", {"XXX/YYY"}, 0},
      {"EUR/USD", "", "_GetPointSize", {}, 0.0001},
      {"EUR/USD", "", "_GetPointSize", {"USD/JPY"}, 0.01},
      {"EUR/USD", "", "_GetPointSize", {"XXX/YYY"}, 1},
      {"", "", "_GetPointSize", {}, 1},
      // The price a trade closes at: bid for a buy, ask otherwise, of the trade's instrument.
      {"EUR/USD", "101", "_GetOfferOnTrade", {}, 1.2000},
      {"EUR/USD", "102", "_GetOfferOnTrade", {}, 1.2003},
      {"EUR/USD", "103", "_GetOfferOnTrade", {}, 150.00},
      {"EUR/USD", "90", "_GetOfferOnTrade", {}, 0},
      {"EUR/USD", "", "_GetOfferOnTrade", {}, 0},
      // Counts and sums: an empty text means every instrument, removed trades included.
      {"EUR/USD", "", "_GetTradeCount", {""}, 4},
      {"EUR/USD", "", "_GetTradeCount", {"EUR/USD"}, 3},
      {"EUR/USD", "", "_GetTradeCount", {"XXX/YYY"}, 0},
      {"EUR/USD", "", "_GetTradePLSum", {"EUR/USD"}, 4},
      {"EUR/USD", "", "_GetTradePLSum", {""}, 11},
      {"EUR/USD", "", "_GetTradePLSum", {"USD/JPY"}, 7},
      {"EUR/USD", "", "_IsHoldTrade", {}, 1},
      {"XXX/YYY", "", "_IsHoldTrade", {}, 0},
      {"EUR/USD", "", "_IsHoldOrder", {}, 0},
      {"USD/JPY", "", "_IsHoldOrder", {}, 1},
      // Pivots by letter, level digits and set index.
      {"EUR/USD", "", "_GetPivotPoint", {"P", 0}, 1.2000},
      {"EUR/USD", "", "_GetPivotPoint", {"P", 1}, 1.2100},
      {"EUR/USD", "", "_GetPivotPoint", {"P", 2}, 0},
      {"EUR/USD", "", "_GetPivotPoint", {"P", -1}, 0},
      {"EUR/USD", "", "_GetPivotPoint", {"P", std::nan("")}, 1.2000},
      {"EUR/USD", "", "_GetPivotPoint", {"P", 1e300}, 0},
      {"EUR/USD", "", "_GetPivotPoint", {"R1", 0}, 1.2100},
      {"EUR/USD", "", "_GetPivotPoint", {"R2", 0}, 1.2200},
      {"EUR/USD", "", "_GetPivotPoint", {"R3", 0}, 1.2300},
      {"EUR/USD", "", "_GetPivotPoint", {"R4", 0}, 0},
      {"EUR/USD", "", "_GetPivotPoint", {"S1", 0}, 1.1900},
      {"EUR/USD", "", "_GetPivotPoint", {"S3", 0}, 1.1700},
      {"EUR/USD", "", "_GetPivotPoint", {"S1", 1}, 1.1000 + 0.0200},
      // "R" alone is level 0, the pivot itself; digits are decimal, and saturate.
      {"EUR/USD", "", "_GetPivotPoint", {"R", 0}, 1.2000},
      {"EUR/USD", "", "_GetPivotPoint", {"R0x2", 0}, 1.2000},
      {"EUR/USD", "", "_GetPivotPoint", {"Rinf", 0}, 1.2000},
      {"EUR/USD", "", "_GetPivotPoint", {"R99999999999999999999", 0}, 0},
      {"EUR/USD", "", "_GetPivotPoint", {"S-1", 0}, 0},
      {"EUR/USD", "", "_GetPivotPoint", {"X1", 0}, 0},
      {"EUR/USD", "", "_GetPivotPoint", {"p", 0}, 0},
      {"EUR/USD", "", "_GetPivotPoint", {"", 0}, 0},
      {"USD/JPY", "", "_GetPivotPoint", {"P", 0}, 0},
      {"EUR/USD", "", "_GetStartDate", {}, static_cast<double>(points_[1])},
      {"USD/JPY", "", "_GetStartDate", {}, 0},
  };
  for (const NumberCase& c : cases) {
    runOn(c.instrument, c.tradeId);
    BuiltinCall call;
    double got = BuiltinCall::number(call(c.name, c.args));
    std::string what = std::string(c.name) + " #" + std::to_string(&c - cases) + " on " + c.instrument;
    EXPECT_NEAR(c.expected, got, 1e-9) << what;
  }
  EXPECT_NE(0, points_[1]);
}

struct TradeCase {
  const char* instrument;
  const char* tradeId;
  const char* name;
  std::vector<BuiltinArg> args;
  const char* type;
  std::vector<std::string> ids;  // of the trade, or of the list in order; empty: null trade
};

TEST_F(TseMarketTest, TradeObjectsAndLists) {
  const TradeCase cases[] = {
      {"EUR/USD", "101", "_GetTradeObj", {}, "CTblTrade", {"101"}},
      {"EUR/USD", "101", "_GetTradeObj", {"103"}, "CTblTrade", {"103"}},
      {"EUR/USD", "", "_GetTradeObj", {}, "CTblTrade", {}},
      {"EUR/USD", "", "_GetTradeObj", {"90"}, "CTblTrade", {}},
      // The last of the instrument in the store's order; none for an empty instrument.
      {"EUR/USD", "", "_GetTradeObjByInstr", {}, "CTblTrade", {"104"}},
      {"EUR/USD", "", "_GetTradeObjByInstr", {"USD/JPY"}, "CTblTrade", {"103"}},
      {"EUR/USD", "", "_GetTradeObjByInstr", {""}, "CTblTrade", {}},
      {"", "", "_GetTradeObjByInstr", {}, "CTblTrade", {}},
      // The instrument's newest closed trade; null while that trade is still open.
      {"EUR/USD", "", "_GetClosedTradeObjByInstr", {}, "CTblTrade", {"91"}},
      {"EUR/USD", "", "_GetClosedTradeObjByInstr", {"USD/JPY"}, "CTblTrade", {}},
      {"EUR/USD", "", "_GetClosedTradeObjByInstr", {"XXX/YYY"}, "CTblTrade", {}},
      // Lists leave out removed trades; an empty text lists every instrument.
      {"EUR/USD", "", "_GetTradeListByInstr", {}, "CTblTrade[]", {"101", "102"}},
      {"USD/JPY", "", "_GetTradeListByInstr", {}, "CTblTrade[]", {"103"}},
      {"EUR/USD", "", "_GetTradeListByInstr", {""}, "CTblTrade[]", {"101", "102", "103"}},
      {"EUR/USD", "", "_GetTradeListByInstr", {"XXX/YYY"}, "CTblTrade[]", {}},
      {"EUR/USD", "", "_GetClosedTradeListByInstr", {}, "CTblTrade[]", {"90", "91"}},
      {"EUR/USD", "", "_GetClosedTradeListByInstr", {"USD/JPY"}, "CTblTrade[]", {}},
  };
  for (const TradeCase& c : cases) {
    runOn(c.instrument, c.tradeId);
    BuiltinCall call;
    _dat got = call(c.name, c.args);
    std::string what = std::string(c.name) + " #" + std::to_string(&c - cases);
    if (std::string(c.type) == "CTblTrade") {
      if (c.ids.empty()) {
        EXPECT_TRUE(BuiltinCall::isNull(got, c.type)) << what;
        continue;
      }
      CTblTrade* t = BuiltinCall::object<CTblTrade>(got, c.type);
      ASSERT_NE(nullptr, t) << what;
      EXPECT_EQ(c.ids[0], t->getTradeID()) << what;
      continue;
    }
    auto* list = BuiltinCall::object<std::vector<CTblTrade*>>(got, c.type);
    ASSERT_NE(nullptr, list) << what;
    std::vector<std::string> ids;
    for (CTblTrade* t : *list) ids.push_back(t->getTradeID());
    EXPECT_EQ(c.ids, ids) << what;
  }
  // Scripts only ever get copies: the stored trades keep their one reference.
  CTblTrade* stored = store_->getOpenTradeById("101", true);
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ("B", stored->getBS());
  stored->release();
}

TEST_F(TseMarketTest, StrategyNamesUnderAnOrder) {
  const std::pair<const char*, const char*> fields[] = {
      {"TradeMethodPeriod", "H1"}, {"TradeMethodName", "tm"}, {"TrailStopPeriod", "H4"},
      {"TrailStopName", "ts"}, {"TrailMoveTsName", "mv"},
  };
  for (const auto& f : fields) {
    const std::string get = std::string("_Get") + f.first;
    const std::string set = std::string("_Set") + f.first;
    BuiltinCall call;
    EXPECT_EQ(f.second, BuiltinCall::textOf(call(get, {"o101"}))) << get;
    EXPECT_EQ("", BuiltinCall::textOf(call(get, {"o999"}))) << get;
    EXPECT_EQ("", BuiltinCall::textOf(call(get, {""}))) << get;
    // A setter pushes nothing and changes only a known order.
    EXPECT_EQ(-1, call(set, {"o101", "new"}).kind) << set;
    EXPECT_EQ(-1, call(set, {"o999", "new"}).kind) << set;
    EXPECT_EQ("new", BuiltinCall::textOf(call(get, {"o101"}))) << get;
  }
  EXPECT_EQ(nullptr, store_->getTsContextList("o999", true));
}

// Every member of a trade object, over a sell whose fields all differ.
TEST_F(TseMarketTest, TradeMembers) {
  CTblTrade* t = trade("201", "AUD/USD", "S");
  t->setOpenTime(1700000100);
  t->setCloseTime(1700000200);
  t->setAmount(3000);
  t->setOpen(0.65);
  t->setClose(0.66);
  t->setStop(0.67);
  t->setLimit(0.64);
  t->setPL(-100);
  t->setUntTrlMove(12);
  t->setLow(0.63);
  t->setMaxSumPL(40);
  t->setMaxSumPLCount(4);
  t->setMaxSumPLTime(1700000150);
  t->setCurSumPL(-30);
  t->setCurSumPLCount(3);
  ASSERT_EQ(1, store_->updateOpenTrade("201", t, true));
  t->release();
  const std::pair<const char*, double> members[] = {
      {"t.isbuy", 0},           {"t.opentime", 1700000100}, {"t.closetime", 1700000200},
      {"t.amount", 3000},       {"t.id == \"201\"", 1},     {"t.symbol == \"AUD/USD\"", 1},
      {"t.open", 0.65},         {"t.close", 0.66},          {"t.stop", 0.67},
      {"t.limit", 0.64},        {"t.pl", -100},             {"t.trlmove", 12},
      {"t.orderid == \"o201\"", 1}, {"t.MaxPL", 0.02},    {"t.MaxSumPL", 40},
      {"t.MaxSumPLCount", 4},   {"t.MaxSumPLTime", 1700000150}, {"t.CurSumPL", -30},
      {"t.CurSumPLCount", 3},
  };
  for (const auto& m : members) {
    std::string source = std::string("t = _GetTradeObj(\"201\"); x = ") + m.first + ";";
    ASSERT_EQ(0, runAlone(source)) << source << "\n" << logText();
    EXPECT_NEAR(m.second, num("t", "x"), 1e-9) << source;
  }
  // Member names are exact.
  clearLog();
  EXPECT_EQ(-1, runAlone("t = _GetTradeObj(\"201\"); x = t.maxpl;"));
  EXPECT_NE(std::string::npos, logText().find("t has no member maxpl.")) << logText();
}

// Script runs over the same store: members of the trades a list holds, and the dealt lists.
TEST_F(TseMarketTest, ScriptsReadTradeListsAndDealtLists) {
  struct Case {
    const char* source;
    double expected;  // of x
  };
  const Case cases[] = {
      {"l = _GetTradeListByInstr(); x = l.count;", 2},
      {"l = _GetTradeListByInstr(); t = l.first; x = t.isbuy + 10 * (t.id == \"101\");", 11},
      {"l = _GetTradeListByInstr(); t = l.last; x = t.isbuy + 10 * (t.symbol == \"EUR/USD\");", 10},
      {"l = _GetTradeListByInstr(); t = l[1]; x = t.pl + 10 * (t.orderid == \"o102\");", 8},
      {"l = _GetClosedTradeListByInstr(\"XXX/YYY\"); x = l.count + l.first;", 0},
      {"l = _GetTradeListByInstr(); t = l[2];", -1},
      {"t = _GetClosedTradeObjByInstr(); x = t.amount;", 1000},
      {"x = _GetOffer(\"Ask\") > _GetOfferOnTrade();", 1},
  };
  for (const Case& c : cases) {
    CTse::freeTse();
    ASSERT_EQ(0, load("t", c.source)) << c.source;
    ASSERT_EQ(0, CTse::ts_setCusFun());
    CTse::setInstrument("EUR/USD");
    CTse::setTradeId("101");
    int rc = CTse::ts_exec("t");
    if (c.expected == -1) {
      EXPECT_EQ(-1, rc) << c.source;
      EXPECT_NE(std::string::npos, logText().find("l array index overflow.")) << c.source;
      continue;
    }
    ASSERT_EQ(0, rc) << c.source << "\n" << logText();
    EXPECT_NEAR(c.expected, num("t", "x"), 1e-9) << c.source;
  }
}

}  // namespace
