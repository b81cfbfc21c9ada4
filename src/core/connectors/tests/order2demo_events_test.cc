// The virtual-account connector's loading, its reads from shared memory and its event thread:
// the offer, fill and open-trade passes run one at a time against prices a publisher child
// moves, the thread's timing and end, and the thread racing the engine's operations.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/msg_queue_type.h"
#include "common/tests/test_support.h"
#include "common/win_event.h"
#include "core/connectors/order2demo.h"
#include "core/connectors/tests/demo_test_env.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"

namespace {

class Order2DemoEventsTest : public DemoTest {};

// ---- Loading ----

TEST_F(Order2DemoEventsTest, LoadTakesDealtOffersTheAccountAndThisWeeksTrades) {
  struct Case {
    const char* name;
    bool accountRow;
    double balance;
  };
  const Case cases[] = {{"no account row", false, 10000}, {"stored account", true, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_env.reset(new DemoTestEnv(std::string("load") + (c.accountRow ? "1" : "0")));
    m_env->connect();
    // Wednesday 2026-12-16 12:00 Tokyo: the week began on Sunday the 13th at 00:00.
    FixedClock clock(static_cast<int64_t>(DemoTestEnv::kStdTime) * 1000000);
    const std::string account = quoted(m_env->accountId());
    const std::string dealt = quoted(m_env->symbol(0));
    m_env->run("INSERT INTO `Offer` (`OfferID`, `Symbol`, `Bid`, `Ask`, `PointSize`) VALUES (" +
               quoted(m_env->accountId() + "-1") + ", " + dealt + ", 1.1, 1.1002, 0)");
    m_env->run("INSERT INTO `Offer` (`OfferID`, `Symbol`, `PointSize`) VALUES (" +
               quoted(m_env->accountId() + "-2") + ", " + quoted(m_env->undealt()) + ", 0.01)");
    if (c.accountRow) {
      m_env->run("INSERT INTO `Account` (`AccountID`, `Balance`, `Hedging`, `Currency`) VALUES (" +
                 account + ", 5000, 'N', 'JPY')");
    }
    const char* trades[][3] = {
        {"21090001", "2026-12-10 09:00:00", ""},          // open
        {"21090002", "2026-12-13 00:00:00", "21090002"},  // closed, opened this week
        {"21090003", "2026-12-12 23:59:59", "21090003"},  // closed, opened the week before
    };
    for (const auto& t : trades) {
      m_env->run("INSERT INTO `Trade` (`TradeID`, `AccountID`, `Symbol`, `BS`, `Open`, "
                 "`OpenTime`, `CloseOrderID`) VALUES ('" + std::string(t[0]) + "', " + account +
                 ", " + dealt + ", 'B', 1.1, '" + t[1] + "', '" + t[2] + "')");
    }

    EXPECT_EQ(1 + 1 + 1 + 1, m_env->start());
    CFxData* data = m_env->store();
    CTblAccount* stored = data->getAccount(m_env->accountId().c_str(), true, true);
    ASSERT_NE(nullptr, stored);
    EXPECT_DOUBLE_EQ(c.balance, stored->getBalance());
    EXPECT_EQ(c.accountRow ? "N" : "Y", stored->getHedging());
    EXPECT_EQ(c.accountRow ? "JPY" : "USD", stored->getCurrency());
    stored->release();

    EXPECT_EQ(1, data->getOffersSize(true));
    EXPECT_DOUBLE_EQ(1.0, data->getOfferPointSize(m_env->symbol(0), true));
    EXPECT_EQ(nullptr, data->getOffer(m_env->undealt(), true, true));

    std::vector<std::string> openIds;
    data->getOpenTradeIdList(openIds, true);
    EXPECT_EQ(std::vector<std::string>{"21090001"}, openIds);
    EXPECT_EQ(1, data->getClosedTradesSize(true));
    CTblTrade* closed = data->getClosedTradeById("21090002", true);
    EXPECT_NE(nullptr, closed);
    if (closed != nullptr) closed->release();
    EXPECT_EQ("21090002", data->getLastTradeId(m_env->symbol(0), true));
  }
}

// ---- Offer pass ----

TEST_F(Order2DemoEventsTest, OfferPassPostsEveryDealtOfferAndDropsTheOthers) {
  m_env->start();
  m_env->drainQueue();
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(2, demo()->onGetOffers());
    const std::map<int, int> queued = m_env->drainQueue();
    EXPECT_EQ(2, queued.count(MQ_TYPE_OFFER_CHG) ? queued.at(MQ_TYPE_OFFER_CHG) : 0);
  }
  EXPECT_EQ(2, store()->getOffersSize(true));
  EXPECT_EQ(nullptr, store()->getOffer(m_env->undealt(), true, true));
  CTblOffer* offer = store()->getOffer(sym(), true, true);
  ASSERT_NE(nullptr, offer);
  EXPECT_EQ(m_env->accountId(), offer->getLoginId());
  offer->release();
}

// The lines of the stopped-feed watch.
const char kUnwritten[] = "has not written it for 5 minutes within market hours";
const char kNoWriter[] = "any more: its prices stand still";
const char kWrittenAgain[] = "] again.";

// A feed that stops writing its block for 5 minutes within market hours gives one warning, and
// its next write one info line; one that ends is told at the next pass; closed hours do not
// count. The clock is the test's.
TEST_F(Order2DemoEventsTest, AFeedThatStopsWritingIsToldOnceAndItsReturnToo) {
  enum Feed { SILENT, QUOTES, BEATS, ENDS };
  struct Step {
    long at;     // seconds after the first pass
    Feed feed;   // what the publisher does first
    int warned;  // warnings logged so far
    int told;    // info lines logged so far
  };
  struct Case {
    const char* name;
    long first;  // UTC seconds of the first pass
    const char* warning;
    std::vector<Step> steps;
  };
  // Wednesday 2026-12-16 03:00 UTC (market open) and Saturday 2026-12-19 03:00 UTC (closed).
  const long wednesday = DemoTestEnv::kStdTime;
  const long saturday = wednesday + 3 * 86400;
  const Case cases[] = {
      {"silent for five minutes, then quoting",
       wednesday,
       kUnwritten,
       {{0, SILENT, 0, 0},
        {299, SILENT, 0, 0},
        {300, SILENT, 1, 0},
        {900, SILENT, 1, 0},
        {901, QUOTES, 1, 1},
        {1000, SILENT, 1, 1},
        {1201, SILENT, 2, 1}}},
      {"a server time written within five minutes starts the count again",
       wednesday,
       kUnwritten,
       {{0, SILENT, 0, 0}, {200, BEATS, 0, 0}, {400, SILENT, 0, 0}, {500, SILENT, 1, 0},
        {600, BEATS, 1, 1}}},
      {"a feed that ends is told at the next pass, once",
       wednesday,
       kNoWriter,
       {{0, SILENT, 0, 0}, {10, ENDS, 1, 0}, {20, SILENT, 1, 0}, {3600, SILENT, 1, 0}}},
      {"closed hours do not count", saturday, kUnwritten, {{0, SILENT, 0, 0}, {3600, SILENT, 0, 0}}},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_env.reset(new DemoTestEnv("frozen" + std::to_string(row++)));
    m_env->connect();
    FixedClock clock(static_cast<int64_t>(c.first) * 1000000);
    m_env->start();
    double bid = 1.3010;
    ASSERT_TRUE(m_env->child().setOffer(sym(), bid, bid + 0.0002, c.first));
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.at);
      const long now = c.first + step.at;
      if (step.feed == QUOTES) {
        bid += 0.0001;
        ASSERT_TRUE(m_env->child().setOffer(sym(), bid, bid + 0.0002, now));
      } else if (step.feed == BEATS) {
        ASSERT_TRUE(m_env->child().setServerTime(now));
      } else if (step.feed == ENDS) {
        m_env->child().stop();
      }
      clock.setSeconds(now);
      demo()->onGetOffers();
      EXPECT_EQ(step.warned, m_env->log().count(c.warning));
      EXPECT_EQ(step.told, m_env->log().count(kWrittenAgain));
    }
    // Every line names the block.
    EXPECT_EQ(c.steps.back().warned + c.steps.back().told,
              m_env->log().count("offer block [shm." + m_env->names().offerBlock + "]"));
  }
}

// A feed that keeps writing its server time gives no warning however seldom its prices move,
// over six hours of a Wednesday.
TEST_F(Order2DemoEventsTest, QuietPricesOfAFeedThatWritesGiveNoWarning) {
  const long moves[] = {5 * 60 + 10, 20 * 60};  // seconds between two price moves
  int row = 0;
  for (const long every : moves) {
    SCOPED_TRACE(every);
    m_env.reset(new DemoTestEnv("quiet" + std::to_string(row++)));
    m_env->connect();
    const long first = DemoTestEnv::kStdTime;
    FixedClock clock(static_cast<int64_t>(first) * 1000000);
    m_env->start();
    double bid = 1.3010;
    ASSERT_TRUE(m_env->child().setOffer(sym(), bid, bid + 0.0002, first));
    for (long at = 0; at <= 6 * 3600; at += 30) {
      const long now = first + at;
      if (at > 0 && at % every < 30) {
        bid += 0.0001;
        ASSERT_TRUE(m_env->child().setOffer(sym(), bid, bid + 0.0002, now));
      }
      ASSERT_TRUE(m_env->child().setServerTime(now));
      clock.setSeconds(now);
      demo()->onGetOffers();
    }
    const std::vector<std::string> told = m_env->log().lines("offer block [shm.");
    EXPECT_EQ(0u, told.size()) << (told.empty() ? "" : told.front());
  }
}

// ---- Open-trade pass ----

TEST_F(Order2DemoEventsTest, PassClosesAtStopOrLimitAndKeepsTheRest) {
  struct Case {
    const char* name;
    const char* side;
    int typeStop;
    double stop;
    int typeLimit;
    double limit;
    double openBid;
    double openAsk;
    double bid;
    double ask;
    bool closed;
  };
  const Case cases[] = {
      {"buy at its stop", "B", 1, 1.0950, 1, 1.1100, 1.1000, 1.1002, 1.0950, 1.0952, true},
      {"buy at its limit", "B", 1, 1.0950, 1, 1.1100, 1.1000, 1.1002, 1.1100, 1.1102, true},
      {"buy between", "B", 1, 1.0950, 1, 1.1100, 1.1000, 1.1002, 1.1010, 1.1012, false},
      {"sell without levels, far up", "S", 0, 0, 0, 0, 1.1000, 1.1002, 1.9000, 1.9002, false},
      {"sell without levels, far down", "S", 0, 0, 0, 0, 1.1000, 1.1002, 0.5000, 0.5002, false},
      {"sell at its stop", "S", 1, 1.2000, 0, 0, 1.1000, 1.1002, 1.1998, 1.2000, true},
      {"computed stop touched exactly", "B", 2, -15, 0, 0, 1.2343, 1.2345, 1.2330, 1.2332, true},
      {"computed stop not touched", "B", 2, -15, 0, 0, 1.2343, 1.2345, 1.2331, 1.2333, false},
      {"no price", "B", 1, 1.0950, 1, 1.1100, 1.1000, 1.1002, 0, 1.1002, false},
  };
  m_env->start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_env->child().setOffer(sym(), c.openBid, c.openAsk));
    const std::string id = m_env->openTrade(
        DemoTestEnv::order(sym(), c.side, c.typeStop, c.stop, c.typeLimit, c.limit));
    ASSERT_NE("", id);
    ASSERT_TRUE(m_env->child().setOffer(sym(), c.bid, c.ask));
    demo()->onTableListener();
    CTblTrade* trade = open(id);
    CTblTrade* closed = store()->getClosedTradeById(id, true);
    EXPECT_EQ(c.closed, trade == nullptr);
    EXPECT_EQ(c.closed, closed != nullptr);
    if (closed != nullptr) {
      // At the current price of its side, not at the level.
      EXPECT_DOUBLE_EQ(std::string(c.side) == "B" ? c.bid : c.ask, closed->getClose());
      closed->release();
    }
    if (trade != nullptr) {
      if (c.bid > 0) {
        EXPECT_EQ(2, trade->getStatusKbn());
        EXPECT_DOUBLE_EQ(std::string(c.side) == "B" ? c.bid : c.ask, trade->getClose());
      } else {
        EXPECT_DOUBLE_EQ(c.openBid, trade->getClose());  // not revalued
      }
      trade->release();
      EXPECT_EQ(0, demo()->closeTrade(id, 1000, 0.0, "", 0));
    }
  }
}

TEST_F(Order2DemoEventsTest, PassPostsChangesOnlyWhenTheCloseMoved) {
  m_env->start();
  ASSERT_TRUE(m_env->child().setOffer(sym(), 1.1010, 1.1012));
  const std::string id = m_env->openTrade(DemoTestEnv::order(sym(), "B"));
  ASSERT_NE("", id);
  m_env->drainQueue();
  demo()->onTableListener();
  std::map<int, int> queued = m_env->drainQueue();
  EXPECT_EQ(0, queued.count(MQ_TYPE_TRADE_CHG));

  ASSERT_TRUE(m_env->child().setOffer(sym(), 1.1020, 1.1022));
  demo()->onTableListener();
  queued = m_env->drainQueue();
  EXPECT_EQ(1, queued.count(MQ_TYPE_TRADE_CHG) ? queued.at(MQ_TYPE_TRADE_CHG) : 0);
}

TEST_F(Order2DemoEventsTest, CloseByAPassWritesTheRowTheStoreAndTheAccount) {
  m_env->start("1", "1");
  ASSERT_TRUE(m_env->child().setOffer(sym(0), 1.1010, 1.1012));
  ASSERT_TRUE(m_env->child().setOffer(sym(1), 1.3010, 1.3012));
  const std::string closing = m_env->openTrade(DemoTestEnv::order(sym(0), "B", 1, 1.1010));
  const std::string staying = m_env->openTrade(DemoTestEnv::order(sym(1), "B"));
  ASSERT_NE("", closing);
  ASSERT_NE("", staying);
  // The first pass filled and at once closed the buy whose stop is the bid.
  EXPECT_EQ(nullptr, open(closing));
  EXPECT_NEAR(9998, m_env->balance(), 1e-6);

  std::vector<CTblTrade*> rows =
      m_env->tradeRows(" AND `TradeID` = " + quoted(closing));
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(closing, rows[0]->getCloseOrderID());
  EXPECT_DOUBLE_EQ(1.1010, rows[0]->getClose());
  EXPECT_NEAR(-2, rows[0]->getGrossPL(), 1e-6);
  EXPECT_EQ(DemoTestEnv::kStdTime, rows[0]->getCloseTime());
  rows[0]->release();
  CTblTrade* closed = store()->getClosedTradeById(closing, true);
  ASSERT_NE(nullptr, closed);
  closed->release();
  EXPECT_EQ(1, m_env->mails("Closed Trade "));

  ASSERT_TRUE(m_env->child().setOffer(sym(1), 1.3000, 1.3002));
  demo()->onTableListener();
  CTblAccount* account = store()->getAccount(m_env->accountId().c_str(), true, true);
  ASSERT_NE(nullptr, account);
  EXPECT_NEAR(9998, account->getBalance(), 1e-6);
  EXPECT_NEAR(-12, account->getGrossPL(), 1e-6);
  EXPECT_NEAR(9998 - 12, account->getEquity(), 1e-6);
  account->release();
}

// ---- Reads from shared memory ----

TEST_F(Order2DemoEventsTest, ReadsTimeOffersAndBarsFromTheBlocks) {
  m_env->start();
  ASSERT_TRUE(m_env->child().setServerTime(1797390123));
  EXPECT_EQ(1797390123, demo()->getServerTime(false));
  {
    FixedClock clock(1797390456LL * 1000000);
    EXPECT_EQ(1797390456, demo()->getServerTime(true));
  }

  ASSERT_TRUE(m_env->child().setOffer(sym(1), 1.3010, 1.3012));
  CTblOffer* offer = demo()->getOffer(sym(1));
  ASSERT_NE(nullptr, offer);
  EXPECT_DOUBLE_EQ(1.3010, offer->getBid());
  offer->release();
  EXPECT_EQ(nullptr, demo()->getOffer(sym(1).substr(0, sym(1).size() - 1)));
  EXPECT_NE(nullptr, offer = demo()->getOffer(m_env->undealt()));
  if (offer != nullptr) offer->release();

  CDate unused;
  std::vector<CTblPriceBar*> bars;
  EXPECT_EQ(0, demo()->getPriceBarFromHost(sym(), "m1", unused, 3, bars));
  EXPECT_TRUE(bars.empty());
  EXPECT_EQ(1, m_env->log().count("[getPriceBarFromHost]  GetCount:0 outStartDate: outEndDate:"));

  const long first = 1797390000;
  ASSERT_TRUE(m_env->child().setBars(sym(), first, 5));
  demo()->getPriceBarFromHost(sym(), "m1", unused, 3, bars);
  ASSERT_EQ(3u, bars.size());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first + 60L * (2 + i), bars[i]->getStartDate());
  EXPECT_EQ(1, m_env->log().count("GetCount:3 outStartDate:2026/12/16 12:02:00 "
                                  "outEndDate:2026/12/16 12:04:00"));
  for (CTblPriceBar* bar : bars) bar->release();
}

TEST_F(Order2DemoEventsTest, WithoutAPublisherNothingIsRead) {
  m_env->make("1", "1", false);
  demo()->initCore();
  demo()->login();
  demo()->setStdTime(DemoTestEnv::kStdTime);
  demo()->loadTradeData();
  EXPECT_EQ(0, demo()->getServerTime(false));
  EXPECT_EQ(nullptr, demo()->getOffer(sym()));
  CDate unused;
  std::vector<CTblPriceBar*> bars;
  EXPECT_EQ(0, demo()->getPriceBarFromHost(sym(), "m1", unused, 3, bars));
  EXPECT_EQ(0, demo()->onGetOffers());
  CTblOrder request = DemoTestEnv::order(sym(), "B");
  demo()->openMarketOrder(request, "", 0);
  EXPECT_EQ(0, demo()->onTableListener());
  EXPECT_EQ(0, store()->getOpenTradesSize(true));
}

TEST_F(Order2DemoEventsTest, ServerTimeIsZeroWithoutTheOfferBlock) {
  // The block exists but holds no time yet.
  m_env->start();
  EXPECT_EQ(0, demo()->getServerTime(false));
}

// ---- Event thread ----

TEST_F(Order2DemoEventsTest, ThreadPassesAboutEveryHalfSecondUntilTheExitEvent) {
  m_env->start();
  m_env->drainQueue();
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(0, demo()->startTradeEventThread());
  // Two dealt offers per pass, each pass after half a second: six passes take two and a half
  // seconds at least, however busy the machine. At most two and a half seconds a pass on
  // average: a busy machine stays far inside, a pass ten times rarer far outside.
  const int passes = 6;
  const int offers = m_env->awaitOfferChanges(2 * passes);
  const long spanMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - begin)
                         .count();
  EXPECT_GE(offers, 2 * passes);
  EXPECT_GE(spanMs, 500 * (passes - 1) - 50);
  EXPECT_LT(spanMs, 2500 * passes);

  m_env->stop();
  EXPECT_EQ(vwin::WAIT_OBJECT_0,
            vwin::WaitForSingleObject(demo()->getTradeTerminateEvent(), 60000));
  EXPECT_EQ(1, m_env->log().count("[Order2Demo::tradeEventsProcess] Order2Demo event thread "
                                  "begin..."));
  EXPECT_EQ(1, m_env->log().count("[Order2Demo::tradeEventsProcess] Order2Demo event thread "
                                  "end."));
}

}  // namespace

namespace {

// The event thread runs while the publisher moves prices across the trades' levels and the
// engine's thread opens orders, moves stops and closes by id (in full and in part) and by
// instrument.
class Order2DemoConcurrency : public Order2DemoEventsTest {};

TEST_F(Order2DemoConcurrency, EveryTradeClosesOnceAndTheBalanceAddsUp) {
  m_env->start("1", "1");
  ASSERT_TRUE(m_env->child().setOffer(sym(0), 1.1000, 1.1002));
  ASSERT_TRUE(m_env->child().setOffer(sym(1), 1.1000, 1.1002));
  ASSERT_EQ(0, demo()->startTradeEventThread());

  std::atomic<bool> done(false);
  std::atomic<bool> pricesOk(true);
  std::thread prices([&]() {
    // A saw-tooth from 1.0980 to 1.1020: every stop and limit below lies in its path.
    for (int step = 0; !done.load(); ++step) {
      const double bid = 1.0980 + 0.0005 * (step % 9);
      if (!m_env->child().setOffer(sym(step % 2), bid, bid + 0.0002)) pricesOk = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  std::map<std::string, double> lastStop;
  int orders = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
  for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
    const char* side = round % 3 == 0 ? "S" : "B";
    CTblOrder request = DemoTestEnv::order(sym(round % 2), side, 1, side[0] == 'B' ? 1.0985 : 1.1015,
                                           1, side[0] == 'B' ? 1.1015 : 1.0985);
    demo()->openMarketOrder(request, "", 0);
    ++orders;

    std::vector<std::string> ids;
    store()->getOpenTradeIdList(ids, true);
    for (size_t i = 0; i < ids.size(); ++i) {
      CTblTrade* trade = open(ids[i]);
      if (trade == nullptr) continue;
      const bool buy = trade->isBuy();
      trade->release();
      const double stop = (buy ? 1.0984 : 1.1016) + (buy ? -0.0001 : 0.0001) * (round % 4);
      if (demo()->changeTradeSL(ids[i], stop, 0, 0) == 0) lastStop[ids[i]] = stop;
    }
    if (round % 2 == 1 && !ids.empty()) demo()->closeTrade(ids.back(), 1000, 0.0, "", 0);
    // A part close races the passes too: its part is a closed trade of its own row.
    if (round % 5 == 2 && !ids.empty()) demo()->closeTrade(ids.front(), 100, 0.0, "", 0);
    if (round % 7 == 6) demo()->CloseTradesByInstr(sym(round % 2), true, 0.0, "", 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  done = true;
  prices.join();
  EXPECT_TRUE(pricesOk.load());
  // One more whole pass fills what is still living (a pass begins with the two offers: the
  // second pass begun after the drain shows the first one done), then the thread ends.
  m_env->drainQueue();
  ASSERT_GE(m_env->awaitOfferChanges(4), 4);
  m_env->stop();
  ASSERT_EQ(vwin::WAIT_OBJECT_0, vwin::WaitForSingleObject(demo()->getTradeTerminateEvent(), 60000));

  std::vector<CTblTrade*> rows = m_env->tradeRows();
  std::set<std::string> numbers;
  int closedRows = 0;
  double closedPL = 0;
  for (CTblTrade* row : rows) {
    numbers.insert(row->getTradeID());
    if (!row->getCloseOrderID().empty()) {
      ++closedRows;
      closedPL += row->getGrossPL();
    }
  }
  std::vector<CTblOrder*> orderRows;
  m_env->mysql()->select(("SELECT * FROM `Order` WHERE `AccountID` = " +
                          quoted(m_env->accountId()))
                             .c_str(),
                         orderRows, false, true);
  EXPECT_EQ(static_cast<size_t>(orders), orderRows.size());
  for (CTblOrder* row : orderRows) {
    numbers.insert(row->getOrderID());
    row->release();
  }
  EXPECT_EQ(rows.size() + orderRows.size(), numbers.size()) << "a number was given twice";
  EXPECT_GT(closedRows, 0);

  // Each closed trade was closed once: one mail, one closed record, its result counted once.
  EXPECT_EQ(closedRows, m_env->mails("Closed Trade "));
  EXPECT_EQ(closedRows, store()->getClosedTradesSize(true));
  EXPECT_NEAR(10000 + closedPL, m_env->balance(), 1e-6);
  EXPECT_EQ(static_cast<int>(rows.size()) - closedRows, store()->getOpenTradesSize(true));

  std::vector<CTblTrade*> stillOpen;
  store()->getOpenTrades("", stillOpen, true, true);
  for (CTblTrade* trade : stillOpen) {
    auto it = lastStop.find(trade->getTradeID());
    if (it != lastStop.end()) {
      EXPECT_DOUBLE_EQ(it->second, trade->getStop()) << trade->getTradeID();
    }
    trade->release();
  }
  for (CTblTrade* row : rows) row->release();
}

}  // namespace
