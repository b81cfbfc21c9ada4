// The back-test connector's orders and trades against the test database and real data files:
// ticket numbers, fills and profits per side, distance levels, settlement (hits, gaps, bars that
// open past a level, exact touches, the opening bar), closing into the store and the Trade table,
// level changes, the refusals, unusable point sizes, and a short run driven the way the engine's
// loop drives it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/connectors/tests/back_test_env.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_trade.h"
#include "core/records/text_escape.h"

namespace {

time_t ut(int year, int month, int day, int hour, int minute) {
  return utcTime(year, month, day, hour, minute);
}

// Every bar is flat at this bid (ask two points above) except the one a case gives for 01:00.
const double kFlatBid = 1.2343;
const double kFlatAsk = 1.2345;

struct Bid {
  double open;
  double high;
  double low;
  double close;
};

const Bid kFlat = {kFlatBid, kFlatBid, kFlatBid, kFlatBid};

class Order2BackOrdersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_env.reset(new BackTestEnv("o2b-" + test));
    std::string missing;
    if (!m_db.load(&missing)) FAIL() << testDbMissingMessage(missing);
    m_mysql.reset(new CMysql(m_env->log().logger(), std::string(QUILLMAR_BINARY_DIR) + "/"));
    ASSERT_EQ(0, m_mysql->connect(m_db.name.c_str(), m_db.hostPort().c_str(), m_db.user.c_str(),
                                  m_db.password.c_str()));

    // Ids of this run and test; the symbol is the run's own, so that the Offer rows other
    // tests leave behind do not stand in for its offer.
    static int counter = 0;
    const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++counter);
    m_settings.accountId = "o2b-" + tag;
    m_settings.symbol = "Q" + std::to_string(getpid()) + "/USD";
    m_settings.periods = {"m1"};
    m_settings.ticketNo = "100";
    m_settings.startDate = "2021/01/04 10:00:00";  // 01:00 UTC
    m_settings.endDate = "2021/01/04 10:30:00";
    m_offerId = "o2b-" + tag;
    m_pointSize = 0.0001;
  }

  void TearDown() override {
    if (m_mysql != nullptr) {
      const std::string account = CTextEscape::sqlQuoted(m_settings.accountId);
      for (const char* table : {"Trade", "Order", "Account"}) {
        run(std::string("DELETE FROM `") + table + "` WHERE `AccountID` = " + account);
      }
      run("DELETE FROM `Offer` WHERE `OfferID` = " + CTextEscape::sqlQuoted(m_offerId));
    }
    m_env->drop();
    m_mysql.reset();
    m_env.reset();
  }

  void run(const std::string& sql) { EXPECT_EQ(0, m_mysql->exec(sql.c_str(), false, true)) << sql; }

  // Bars 00:00-02:59 UTC flat except the one of the given minute (01:00 by default); the run's
  // Offer row; then initCore, login and loadTradeData. The clock stands at 01:00, the current
  // bar is 00:59.
  void startWith(const Bid& special, int specialMinute = 60) {
    BarFiles files = m_env->bars(m_settings);
    for (int minute = 0; minute < 180; ++minute) {
      const Bid& b = minute == specialMinute ? special : kFlat;
      files.add("m1", ut(2021, 1, 4, 0, 0) + 60 * minute, b.open, b.high, b.low, b.close);
    }
    files.write();
    run("INSERT INTO `Offer` (`OfferID`, `Symbol`, `PointSize`) VALUES (" +
        CTextEscape::sqlQuoted(m_offerId) + ", " + CTextEscape::sqlQuoted(m_settings.symbol) +
        ", " + std::to_string(m_pointSize) + ")");
    m_env->make(m_settings, m_mysql.get());
    ASSERT_EQ(180, m_env->start());
  }

  COrder2Back* back() { return m_env->back(); }
  CFxData* store() { return m_env->store(); }
  const std::string& symbol() const { return m_settings.symbol; }

  // A requested order as the engine builds one: rate 0 for a market order.
  CTblOrder order(const char* side, double amount, int typeStop = 0, double stop = 0,
                  int typeLimit = 0, double limit = 0) const {
    CTblOrder o;
    o.setInstrument(symbol().c_str());
    o.setBS(side);
    o.setAmount(amount);
    o.setTypeStop(typeStop);
    o.setStop(stop);
    o.setTypeLimit(typeLimit);
    o.setLimit(limit);
    o.setTrlMinMove(3);
    return o;
  }

  std::string market(CTblOrder o) { return back()->openMarketOrder(o, "", 0); }

  // The stored open trade (the store's own record), or null.
  CTblTrade* openTrade(const std::string& id) {
    std::vector<CTblTrade*> trades;
    store()->getOpenTrades("", trades, false, true);
    for (CTblTrade* t : trades) {
      if (t->getTradeID() == id) return t;
    }
    return nullptr;
  }

  // The account's rows of a table read back as records, in id order; the caller releases.
  template <class T>
  std::vector<T*> rows(const char* table, const char* idColumn) {
    std::vector<T*> out;
    const std::string sql = std::string("SELECT * FROM `") + table + "` WHERE `AccountID` = " +
                            CTextEscape::sqlQuoted(m_settings.accountId) + " ORDER BY `" +
                            idColumn + "`";
    m_mysql->select(sql.c_str(), out, false, true);
    return out;
  }

  template <class T>
  static void releaseAll(std::vector<T*>& records) {
    for (T* r : records) r->release();
    records.clear();
  }

  TestDbEnv m_db;
  std::unique_ptr<BackTestEnv> m_env;
  std::unique_ptr<CMysql> m_mysql;
  BackTestSettings m_settings;
  std::string m_offerId;
  double m_pointSize;
};

// ---------------------------------------------------------------------------------------------
// Loading from the database

TEST_F(Order2BackOrdersTest, LoadsTheAccountAndTheOfferRows) {
  run("INSERT INTO `Account` (`AccountID`, `Balance`, `Currency`) VALUES (" +
      CTextEscape::sqlQuoted(m_settings.accountId) + ", 500, 'USD')");
  startWith(kFlat);
  CTblAccount* account = store()->getAccount(m_settings.accountId.c_str(), true, true);
  ASSERT_NE(nullptr, account);
  EXPECT_EQ(500.0, account->getBalance());
  EXPECT_EQ("USD", account->getCurrency());
  account->release();

  // The row's offer, not one made from the configuration (id "7").
  CTblOffer* offer = back()->getOffer(symbol());
  ASSERT_NE(nullptr, offer);
  EXPECT_EQ(m_offerId, offer->getOfferID());
  EXPECT_DOUBLE_EQ(0.0001, offer->getPointSize());
  offer->release();
}

TEST_F(Order2BackOrdersTest, AnOfferRowWithoutPointSizeGivesOneAndFiniteRows) {
  m_pointSize = 0;
  startWith(kFlat);
  EXPECT_EQ(1, m_env->logged("[WARN]", symbol() + " has no usable point size; 1.0 is used."));
  EXPECT_EQ("100", market(order("B", 1000)));

  std::vector<CTblTrade*> trades = rows<CTblTrade>("Trade", "TradeID");
  ASSERT_EQ(1u, trades.size());
  EXPECT_TRUE(std::isfinite(trades[0]->getPL()));
  EXPECT_NEAR(kFlatBid - kFlatAsk, trades[0]->getPL(), 1e-9);
  releaseAll(trades);
}

// ---------------------------------------------------------------------------------------------
// Ticket numbers

TEST_F(Order2BackOrdersTest, EveryOrderGetsANumberOfItsOwn) {
  startWith(kFlat);
  CTblOrder entry = order("B", 1000);
  entry.setRate(1.2000);
  EXPECT_EQ("100", back()->openEntryOrder(entry));

  CTblOrder first = order("B", 1000);
  EXPECT_EQ("101", back()->openMarketOrder(first, "", 0));
  EXPECT_EQ("101", first.getOrderID());
  EXPECT_EQ("102", market(order("S", 2000)));

  // The entry order is still there, not replaced by the market order after it.
  CTblOrder* stored = store()->getOrderById("100", true);
  ASSERT_NE(nullptr, stored);
  EXPECT_DOUBLE_EQ(1.2000, stored->getRate());
  stored->release();
  EXPECT_EQ(3, store()->getOrdersSize(true));

  // Market orders and their trades share their number; the entry order has no row.
  std::vector<CTblOrder*> orders = rows<CTblOrder>("Order", "OrderID");
  ASSERT_EQ(2u, orders.size());
  EXPECT_EQ("101", orders[0]->getOrderID());
  EXPECT_EQ("102", orders[1]->getOrderID());
  releaseAll(orders);
  std::vector<CTblTrade*> trades = rows<CTblTrade>("Trade", "TradeID");
  ASSERT_EQ(2u, trades.size());
  EXPECT_EQ("101", trades[0]->getTradeID());
  EXPECT_EQ("101", trades[0]->getOpenOrderID());
  EXPECT_EQ("102", trades[1]->getTradeID());
  EXPECT_EQ("102", trades[1]->getOpenOrderID());
  releaseAll(trades);
}

TEST_F(Order2BackOrdersTest, NumbersContinueAfterTheAccountsStoredIds) {
  const std::string account = CTextEscape::sqlQuoted(m_settings.accountId);
  run("INSERT INTO `Trade` (`TradeID`, `AccountID`) VALUES ('150', " + account + "), ('x9999', " +
      account + ")");
  run("INSERT INTO `Order` (`OrderID`, `AccountID`) VALUES ('120', " + account + ")");
  startWith(kFlat);
  EXPECT_EQ("151", market(order("B", 1000)));
  EXPECT_EQ("152", market(order("B", 1000)));
}

// ---------------------------------------------------------------------------------------------
// Fills

TEST_F(Order2BackOrdersTest, MarketOrdersFillAtTheCurrentBarPerSide) {
  startWith(kFlat);
  struct Case {
    const char* side;
    double open;
    double close;
  } cases[] = {{"B", kFlatAsk, kFlatBid}, {"S", kFlatBid, kFlatAsk}};
  for (const Case& c : cases) {
    const std::string id = market(order(c.side, 1000));
    CTblTrade* trade = openTrade(id);
    ASSERT_NE(nullptr, trade) << c.side;
    EXPECT_DOUBLE_EQ(c.open, trade->getOpen()) << c.side;
    EXPECT_DOUBLE_EQ(c.close, trade->getClose()) << c.side;
    EXPECT_NEAR(-2.0, trade->getPL(), 1e-6) << c.side;
    EXPECT_EQ(trade->getPL(), trade->getGrossPL()) << c.side;
    // High and low start at the valuation price, not at the bar's ask high and bid low.
    EXPECT_DOUBLE_EQ(c.close, trade->getHigh()) << c.side;
    EXPECT_DOUBLE_EQ(c.close, trade->getLow()) << c.side;
    EXPECT_EQ(ut(2021, 1, 4, 1, 0), trade->getOpenTime()) << c.side;
    EXPECT_EQ(m_offerId, trade->getOfferID()) << c.side;
    EXPECT_EQ(3.0, trade->getUntTrlMove()) << c.side;
  }
  std::vector<CTblTrade*> trades = rows<CTblTrade>("Trade", "TradeID");
  ASSERT_EQ(2u, trades.size());
  EXPECT_DOUBLE_EQ(kFlatAsk, trades[0]->getOpen());
  EXPECT_NEAR(-2.0, trades[0]->getPL(), 1e-6);
  EXPECT_DOUBLE_EQ(kFlatBid, trades[1]->getOpen());
  EXPECT_EQ(ut(2021, 1, 4, 1, 0), trades[1]->getOpenTime());
  releaseAll(trades);
}

TEST_F(Order2BackOrdersTest, DistanceLevelsCountFromTheFill) {
  startWith(kFlat);
  struct Case {
    const char* side;
    int typeStop;
    double stop;
    int typeLimit;
    double limit;
    double stopLevel;
    double limitLevel;
  } cases[] = {
      {"B", 2, -15, 2, 30, kFlatAsk - 0.0015, kFlatAsk + 0.0030},
      {"S", 2, 15, 2, -30, kFlatBid + 0.0015, kFlatBid - 0.0030},
      {"B", 1, 1.2000, 1, 1.3000, 1.2000, 1.3000},  // levels as given
      {"B", 0, 1.2000, 2, 0, 0, 0},                 // no type or no value: none
  };
  for (const Case& c : cases) {
    CTblTrade* trade = openTrade(market(order(c.side, 1000, c.typeStop, c.stop, c.typeLimit,
                                              c.limit)));
    ASSERT_NE(nullptr, trade);
    EXPECT_NEAR(c.stopLevel, trade->getStop(), 1e-9) << c.side << " " << c.typeStop;
    EXPECT_NEAR(c.limitLevel, trade->getLimit(), 1e-9) << c.side << " " << c.typeLimit;
  }
}

TEST_F(Order2BackOrdersTest, AnInstrumentWithoutACurrentBarIsRefused) {
  startWith(kFlat);
  CTblOrder o = order("B", 1000);
  o.setInstrument("GBP/USD");
  EXPECT_EQ("", back()->openMarketOrder(o, "", 0));
  EXPECT_EQ("", o.getOrderID());
  EXPECT_EQ(0, store()->getOrdersSize(true));
  EXPECT_EQ(0, store()->getOpenTradesSize(true));
  EXPECT_EQ(1, m_env->logged("[ERROR]", "[openMarketOrder] GBP/USD has no current m1 bar"));
  std::vector<CTblTrade*> trades = rows<CTblTrade>("Trade", "TradeID");
  EXPECT_TRUE(trades.empty());
  // The number was not used up.
  EXPECT_EQ("100", market(order("B", 1000)));
}

// ---------------------------------------------------------------------------------------------
// Settlement against the 01:00 bar

struct SettleCase {
  const char* name;
  const char* side;
  int typeStop;
  double stop;
  int typeLimit;
  double limit;
  Bid bar;        // bid prices of the 01:00 bar (asks two points above)
  bool hit;
  double close;   // the trade's Close afterwards
  double pl;
};

void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

class Order2BackSettleTest : public Order2BackOrdersTest,
                             public ::testing::WithParamInterface<SettleCase> {};

TEST_P(Order2BackSettleTest, SettlesAtTheLevelTheBarReached) {
  const SettleCase& c = GetParam();
  startWith(c.bar);
  const std::string id = market(order(c.side, 1000, c.typeStop, c.stop, c.typeLimit, c.limit));
  CTblTrade* trade = openTrade(id);
  ASSERT_NE(nullptr, trade);
  const double start = trade->getHigh();
  const double opened = trade->getClose();
  ASSERT_EQ(start, trade->getLow());

  // The bar the trade opened on only values it.
  EXPECT_EQ(nullptr, back()->settlePosition(trade));
  EXPECT_EQ(start, trade->getHigh());

  ASSERT_EQ(0, back()->fwdStdTime());
  CTblTrade* result = back()->settlePosition(trade);
  EXPECT_EQ(c.hit ? trade : nullptr, result);
  EXPECT_NEAR(c.close, trade->getClose(), 1e-9);
  EXPECT_NEAR(c.pl, trade->getPL(), 1e-6);
  EXPECT_EQ(trade->getPL(), trade->getGrossPL());
  // High and low widen to the bar's range on the trade's side.
  const double spread = trade->isBuy() ? 0 : 0.0002;
  EXPECT_NEAR(std::max(start, c.bar.high + spread), trade->getHigh(), 1e-9);
  EXPECT_NEAR(std::min(start, c.bar.low + spread), trade->getLow(), 1e-9);
  EXPECT_EQ(ut(2021, 1, 4, 1, 1), std::max(trade->getHighTime(), trade->getLowTime()));
  // Nothing reaches the database before the close.
  std::vector<CTblTrade*> trades = rows<CTblTrade>("Trade", "TradeID");
  ASSERT_EQ(1u, trades.size());
  EXPECT_DOUBLE_EQ(opened, trades[0]->getClose());
  releaseAll(trades);
}

INSTANTIATE_TEST_SUITE_P(
    Bars, Order2BackSettleTest,
    ::testing::Values(
        // A buy: bid side, stop below, limit above; opened at 1.2345.
        SettleCase{"BuyStopInBar", "B", 1, 1.2330, 0, 0, {1.2340, 1.2342, 1.2325, 1.2338}, true,
                   1.2330, -15},
        SettleCase{"BuyLimitInBar", "B", 0, 0, 1, 1.2360, {1.2350, 1.2365, 1.2348, 1.2355}, true,
                   1.2360, 15},
        SettleCase{"BuyBothLevelsTakesTheStop", "B", 1, 1.2330, 1, 1.2360,
                   {1.2340, 1.2365, 1.2325, 1.2355}, true, 1.2330, -15},
        SettleCase{"BuyExactTouchOfAComputedStop", "B", 2, -15, 0, 0,
                   {1.2340, 1.2342, 1.2330, 1.2338}, true, 1.2330, -15},
        SettleCase{"BuyGapThroughTheStop", "B", 1, 1.2330, 0, 0, {1.2293, 1.2300, 1.2290, 1.2296},
                   true, 1.2293, -52},
        SettleCase{"BuyGapThroughTheLimit", "B", 0, 0, 1, 1.2360, {1.2380, 1.2390, 1.2370, 1.2385},
                   true, 1.2380, 35},
        // A level the bar opens past is filled at the open, whatever the range does after.
        SettleCase{"BuyOpensPastTheStopAndComesBack", "B", 1, 1.2330, 0, 0,
                   {1.2325, 1.2335, 1.2320, 1.2333}, true, 1.2325, -20},
        SettleCase{"BuyOpensPastTheLimitAndComesBack", "B", 0, 0, 1, 1.2360,
                   {1.2365, 1.2368, 1.2355, 1.2358}, true, 1.2365, 20},
        SettleCase{"BuyOpensPastTheLimitThenFallsThroughTheStop", "B", 1, 1.2330, 1, 1.2360,
                   {1.2365, 1.2370, 1.2320, 1.2325}, true, 1.2365, 20},
        SettleCase{"BuyOpensPastTheStopThenRisesThroughTheLimit", "B", 1, 1.2330, 1, 1.2360,
                   {1.2325, 1.2365, 1.2320, 1.2362}, true, 1.2325, -20},
        SettleCase{"BuyOpensAtTheStopFillsAtTheStop", "B", 1, 1.2330, 0, 0,
                   {1.2330, 1.2338, 1.2328, 1.2335}, true, 1.2330, -15},
        SettleCase{"BuyNoLevelsIsRevalued", "B", 0, 0, 0, 0, {1.2343, 1.2400, 1.2200, 1.2350},
                   false, 1.2350, 5},
        SettleCase{"BuyLevelsNotReached", "B", 1, 1.2300, 1, 1.2400,
                   {1.2343, 1.2399, 1.2301, 1.2350}, false, 1.2350, 5},
        // A sell: ask side, stop above, limit below; opened at 1.2343.
        SettleCase{"SellStopInBar", "S", 1, 1.2360, 0, 0, {1.2345, 1.2358, 1.2340, 1.2350}, true,
                   1.2360, -17},
        SettleCase{"SellLimitInBar", "S", 0, 0, 1, 1.2320, {1.2330, 1.2335, 1.2315, 1.2325}, true,
                   1.2320, 23},
        SettleCase{"SellExactTouchOfAComputedLimit", "S", 0, 0, 2, -23,
                   {1.2330, 1.2335, 1.2318, 1.2325}, true, 1.2320, 23},
        SettleCase{"SellGapThroughTheStop", "S", 1, 1.2360, 0, 0, {1.2400, 1.2410, 1.2395, 1.2405},
                   true, 1.2402, -59},
        SettleCase{"SellOpensPastTheStopAndComesBack", "S", 1, 1.2360, 0, 0,
                   {1.2362, 1.2365, 1.2350, 1.2355}, true, 1.2364, -21},
        SettleCase{"SellOpensPastTheLimitAndComesBack", "S", 0, 0, 1, 1.2320,
                   {1.2310, 1.2325, 1.2305, 1.2322}, true, 1.2312, 31},
        SettleCase{"SellOpensPastTheLimitThenRisesThroughTheStop", "S", 1, 1.2360, 1, 1.2320,
                   {1.2310, 1.2365, 1.2305, 1.2360}, true, 1.2312, 31},
        SettleCase{"SellNoLevelsIsRevalued", "S", 0, 0, 0, 0, {1.2343, 1.2400, 1.2200, 1.2330},
                   false, 1.2332, 11}),
    [](const ::testing::TestParamInfo<SettleCase>& info) { return std::string(info.param.name); });

TEST_F(Order2BackOrdersTest, TheOpeningBarIsNotHitTested) {
  startWith(kFlat);
  // A stop right at the flat bid: touched by the opening bar and by every bar after it.
  CTblTrade* trade = openTrade(market(order("B", 1000, 1, kFlatBid)));
  ASSERT_NE(nullptr, trade);
  EXPECT_EQ(nullptr, back()->settlePosition(trade));
  ASSERT_EQ(0, back()->fwdStdTime());
  EXPECT_EQ(trade, back()->settlePosition(trade));
  EXPECT_DOUBLE_EQ(kFlatBid, trade->getClose());
}

// ---------------------------------------------------------------------------------------------
// Closing and levels

TEST_F(Order2BackOrdersTest, CloseTradeWritesTheCloseColumnsAndMovesTheTrade) {
  startWith({1.2340, 1.2342, 1.2325, 1.2338});
  const std::string id = market(order("B", 1000.7, 1, 1.2330, 1, 1.2400));
  const std::string other = market(order("B", 500));
  CTblTrade* trade = openTrade(id);
  ASSERT_NE(nullptr, trade);
  ASSERT_EQ(0, back()->fwdStdTime());
  ASSERT_EQ(trade, back()->settlePosition(trade));

  EXPECT_EQ(-1, back()->closeTrade("nope", 1, 0, "", 0));
  EXPECT_EQ(0, back()->closeTrade(id, 1000, 0, "", 0));
  EXPECT_EQ(-1, back()->closeTrade(id, 1000, 0, "", 0));

  // The store: out of the open trades, in the closed ones with the amount closed.
  EXPECT_EQ(nullptr, openTrade(id));
  EXPECT_NE(nullptr, openTrade(other));
  CTblTrade* closed = store()->getClosedTradeById(id, true);
  ASSERT_NE(nullptr, closed);
  EXPECT_EQ(1000.0, closed->getAmount());
  EXPECT_DOUBLE_EQ(1.2330, closed->getClose());
  EXPECT_NEAR(-15, closed->getPL(), 1e-6);
  EXPECT_EQ(ut(2021, 1, 4, 1, 1), closed->getCloseTime());
  EXPECT_EQ("99999999", closed->getCloseOrderID());
  delete closed;
  EXPECT_EQ(id, store()->getLastTradeId(symbol(), true));

  // The row: the close columns and the amount the trade was opened with.
  std::vector<CTblTrade*> trades = rows<CTblTrade>("Trade", "TradeID");
  ASSERT_EQ(2u, trades.size());
  CTblTrade* row = trades[0];
  EXPECT_EQ(id, row->getTradeID());
  EXPECT_DOUBLE_EQ(1000.7, row->getAmount());
  EXPECT_DOUBLE_EQ(1.2330, row->getClose());
  EXPECT_NEAR(-15, row->getPL(), 1e-6);
  EXPECT_NEAR(-15, row->getGrossPL(), 1e-6);
  EXPECT_DOUBLE_EQ(1.2330, row->getStop());
  EXPECT_DOUBLE_EQ(1.2400, row->getLimit());
  EXPECT_DOUBLE_EQ(1.2325, row->getLow());
  EXPECT_EQ(ut(2021, 1, 4, 1, 1), row->getCloseTime());
  EXPECT_EQ("99999999", row->getCloseOrderID());
  EXPECT_EQ(0, trades[1]->getCloseTime());
  releaseAll(trades);
}

TEST_F(Order2BackOrdersTest, AnUnvaluedTradeClosesAtTheOffer) {
  startWith(kFlat);
  const std::string id = market(order("S", 1000));
  CTblTrade* trade = openTrade(id);
  ASSERT_NE(nullptr, trade);
  trade->setClose(0);
  store()->updateOffer(symbol(), ut(2021, 1, 4, 1, 0), 1.2355, 1.2353, -1.0, true);
  EXPECT_EQ(0, back()->closeTrade(id, 1000, 0, "", 0));
  CTblTrade* closed = store()->getClosedTradeById(id, true);
  ASSERT_NE(nullptr, closed);
  EXPECT_DOUBLE_EQ(1.2355, closed->getClose());
  EXPECT_NEAR(-12, closed->getPL(), 1e-6);
  delete closed;
}

TEST_F(Order2BackOrdersTest, CloseTradesByInstrClosesOneSide) {
  startWith(kFlat);
  const std::string buy1 = market(order("B", 1000));
  const std::string sell = market(order("S", 1000.7));
  const std::string buy2 = market(order("B", 2000));

  EXPECT_EQ(0, back()->CloseTradesByInstr(symbol(), false, 0, "", 0));
  EXPECT_EQ(nullptr, openTrade(sell));
  EXPECT_NE(nullptr, openTrade(buy1));
  EXPECT_NE(nullptr, openTrade(buy2));
  CTblTrade* closed = store()->getClosedTradeById(sell, true);
  ASSERT_NE(nullptr, closed);
  EXPECT_EQ(1000.0, closed->getAmount());
  delete closed;

  EXPECT_EQ(0, back()->CloseTradesByInstr("GBP/USD", true, 0, "", 0));
  EXPECT_EQ(2, store()->getOpenTradesSize(true));
  EXPECT_EQ(0, back()->CloseTradesByInstr(symbol(), true, 0, "", 0));
  EXPECT_EQ(0, store()->getOpenTradesSize(true));
  EXPECT_EQ(3, store()->getClosedTradesSize(true));
}

// Amounts in the int range and beyond it close alike, by instrument (the buys) and by id (the
// sells).
TEST_F(Order2BackOrdersTest, ClosesTakeEveryAmountWhole) {
  startWith(kFlat);
  const double amounts[] = {1, 2147483647.0, 2147483648.0, 1099511627776.0};
  std::vector<std::string> byInstrument, byId;
  for (double amount : amounts) {
    byInstrument.push_back(market(order("B", amount)));
    byId.push_back(market(order("S", amount)));
  }
  const std::string kept = market(order("S", 2147483648.0));

  EXPECT_EQ(0, back()->CloseTradesByInstr(symbol(), true, 0, "", 0));
  for (size_t i = 0; i < byId.size(); ++i) {
    EXPECT_EQ(0, back()->closeTrade(byId[i], amounts[i], 0, "", 0)) << amounts[i];
  }

  EXPECT_EQ(1, store()->getOpenTradesSize(true));
  EXPECT_NE(nullptr, openTrade(kept));
  for (size_t i = 0; i < byId.size(); ++i) {
    for (const std::string& id : {byInstrument[i], byId[i]}) {
      SCOPED_TRACE(id);
      CTblTrade* closed = store()->getClosedTradeById(id, true);
      ASSERT_NE(nullptr, closed);
      EXPECT_EQ(amounts[i], closed->getAmount());
      delete closed;
    }
  }
}

TEST_F(Order2BackOrdersTest, LevelChangesTouchOnlyTheGivenFields) {
  startWith(kFlat);
  const std::string id = market(order("B", 1000, 1, 1.2300, 1, 1.2400));
  CTblTrade* trade = openTrade(id);
  ASSERT_NE(nullptr, trade);

  struct Step {
    const char* what;
    int result;
    double stop;
    double limit;
    double unit;
  } steps[] = {
      {"changeTradeSL stop only", back()->changeTradeSL(id, 1.2310, 0, 5), 1.2310, 1.2400, 5},
      {"changeTradeSL limit only", back()->changeTradeSL(id, 0, 1.2390, 7), 1.2310, 1.2390, 5},
      {"changeTradeSL zeros", back()->changeTradeSL(id, 0, 0, 9), 1.2310, 1.2390, 5},
      {"openStopLossOrder", back()->openStopLossOrder(id, 1.2320), 1.2320, 1.2390, 5},
      {"openTakeProfitOrder", back()->openTakeProfitOrder(id, 1.2380), 1.2320, 1.2380, 5},
      {"changeStopLoss", back()->changeStopLoss(id, 1.2321), 1.2321, 1.2380, 5},
      {"changeTakeProfit", back()->changeTakeProfit(id, 1.2379), 1.2321, 1.2379, 5},
  };
  // The steps ran in order as the table was built; check each one's result and the end state.
  for (const Step& s : steps) EXPECT_EQ(0, s.result) << s.what;
  EXPECT_DOUBLE_EQ(steps[6].stop, trade->getStop());
  EXPECT_DOUBLE_EQ(steps[6].limit, trade->getLimit());
  EXPECT_EQ(steps[6].unit, trade->getUntTrlMove());

  EXPECT_EQ(-1, back()->changeTradeSL("nope", 1, 1, 1));
  EXPECT_EQ(-1, back()->openStopLossOrder("nope", 1));
  EXPECT_EQ(-1, back()->openTakeProfitOrder("nope", 1));
  EXPECT_EQ(-1, back()->changeStopLoss("nope", 1));
  EXPECT_EQ(-1, back()->changeTakeProfit("nope", 1));
}

// ---------------------------------------------------------------------------------------------
// A run as the engine's back-test loop drives it

TEST_F(Order2BackOrdersTest, AShortRunSettlesHitsAndClosesTheRestAtTheEnd) {
  // 01:01 dips to 1.2325 (the bar the loop's first advance completes, 01:00, is never
  // settled); the run ends at 01:30 UTC.
  startWith({1.2340, 1.2342, 1.2325, 1.2338}, 61);
  const std::string stopped = market(order("B", 1000, 2, -15));  // stop 1.2330
  const std::string held = market(order("S", 1000));

  int steps = 0;
  std::vector<std::string> hits;
  testing::internal::CaptureStdout();
  back()->fwdStdTime();  // the loop advances once before it starts
  ++steps;
  for (;;) {
    int r = back()->fwdStdTime();
    ++steps;
    if (r < 0) break;
    std::vector<CTblTrade*> open;
    store()->getOpenTrades("", open, false, false);
    const double sum = store()->getOpenTradePLSum("", false);
    for (CTblTrade* t : open) {
      t->setSumPL(sum, static_cast<int>(open.size()), back()->getServerTime(false));
      if (back()->settlePosition(t) != nullptr) {
        hits.push_back(t->getTradeID());
        back()->closeTrade(t->getTradeID(), t->getAmount(), 0, "", 0);
      }
    }
  }
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(1, store()->m_nTradeStop.load());
  std::vector<CTblTrade*> left;
  store()->getOpenTrades("", left, false, false);
  for (CTblTrade* t : left) {
    back()->closeTrade(t->getTradeID(), t->getAmount(), 0, "", 0);
  }

  EXPECT_EQ(31, steps);
  EXPECT_EQ(std::vector<std::string>{stopped}, hits);
  std::vector<CTblTrade*> trades = rows<CTblTrade>("Trade", "TradeID");
  ASSERT_EQ(2u, trades.size());
  EXPECT_EQ(stopped, trades[0]->getTradeID());
  EXPECT_NEAR(1.2330, trades[0]->getClose(), 1e-9);
  EXPECT_EQ(ut(2021, 1, 4, 1, 2), trades[0]->getCloseTime());  // the second step
  EXPECT_EQ(held, trades[1]->getTradeID());
  EXPECT_DOUBLE_EQ(kFlatAsk, trades[1]->getClose());
  EXPECT_NEAR(-2, trades[1]->getPL(), 1e-6);
  EXPECT_EQ(ut(2021, 1, 4, 1, 31), trades[1]->getCloseTime());
  EXPECT_EQ("99999999", trades[1]->getCloseOrderID());
  releaseAll(trades);
  EXPECT_EQ(0, store()->getOpenTradesSize(true));
}

}  // namespace
