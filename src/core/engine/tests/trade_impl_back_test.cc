// The back-test loop over the real back-test connector and generated data files: the run ends
// by itself, "placeorder" follows the completed bars of implemented periods, ticks and trail
// moves run every clock step, a stop hit closes in its own step, the series strategies read hold
// every bar of the data files, and the end closes the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "common/tests/test_support.h"
#include "core/connectors/base_trade.h"
#include "core/engine/tests/engine_env.h"
#include "core/records/tbl_trade.h"
#include "core/tse/ta/ta_impl.h"

namespace {

// The run: Monday 4 January 2021, 12:00 to 13:00 UTC (21:00 to 22:00 in Tokyo).
const char kStart[] = "2021/01/04 21:00:00";
const char kEnd[] = "2021/01/04 22:00:00";
const long kStartUtc = 1609761600;  // 2021-01-04 12:00:00 UTC

const long kBarsFrom = 1609286400;  // 2020-12-30 00:00:00 UTC

// m1 and m5 bars from 30 December to after the run, opening at 1.1000: the m5 bars flat, the m1
// bid closes moving by m1Step a minute.
void writeBars(EngineEnv& env, const std::string& symbol, double m1Step) {
  BarFiles files = env.bars(symbol);
  const long to = kStartUtc + 2 * 3600;
  files.addRun("m1", kBarsFrom, static_cast<int>((to - kBarsFrom) / 60), 1.1, m1Step);
  files.addRun("m5", kBarsFrom, static_cast<int>((to - kBarsFrom) / 300), 1.1, 0);
  files.write();
}

// Flat m1 and m5 bars at 1.1000.
void writeFlatBars(EngineEnv& env, const std::string& symbol) { writeBars(env, symbol, 0); }

EngineSettings backSettings() {
  EngineSettings s;
  s.api = "order2back";
  s.startDate = kStart;
  s.endDate = kEnd;
  s.periods = {{"m1", "1", ""}, {"m5", "1", ""}};
  return s;
}

// Runs the engine from login to the end of its thread.
void runBackTest(EngineEnv& env) {
  CTradeImpl* engine = env.engine();
  ASSERT_EQ(0, engine->login());
  ASSERT_GT(engine->loadTradeData(), 0);
  ASSERT_EQ(0, engine->start());
  ASSERT_EQ(QUILLMAR_WIN_NAMESPACE::WAIT_OBJECT_0,
            QUILLMAR_WIN_NAMESPACE::WaitForSingleObject(engine->getMqImplTerminateEvent(), 60000))
      << "the back test did not end by itself";
  EXPECT_EQ(1, env.store()->m_nTradeStop.load());
}

struct DispatchCase {
  const char* name;
  std::string scriptType;
  std::vector<RatePeriod> periods;
  std::vector<ImplEntry> entries;
  int eurPlaces;  // "placeorder" runs of the dealt symbol
  int gbpPlaces;  // ... of an implemented entry whose symbol is not dealt
  int ticks;      // tick procedures of the dealt symbol
};

class BackTestDispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(BackTestDispatch, PlaceOrderFollowsImplementedBarsAndTicksEveryStep) {
  const DispatchCase& c = GetParam();
  EngineEnv env(std::string("engine-back-") + c.name);
  EngineSettings s = backSettings();
  s.scriptType = c.scriptType;
  s.periods = c.periods;
  s.entries = c.entries;
  writeFlatBars(env, "EUR/USD");
  env.make(s);
  runBackTest(env);

  EXPECT_EQ(c.eurPlaces, env.host.count("place EUR/USD"));
  EXPECT_EQ(c.gbpPlaces, env.host.count("place GBP/USD"));
  EXPECT_EQ(c.ticks, env.host.count("tick EUR/USD"));
  EXPECT_EQ(0, env.host.count("tick GBP/USD"));
  // 12:02 to 13:00: 59 clock steps over the one instrument the connector holds.
  EXPECT_EQ(1, env.logged("[INFO]", "Back test done: 59 clock steps, 59 bar-steps"));
  // Bars are appended whether or not their period is implemented.
  std::vector<CTblPriceBar*>* m5 = env.store()->getPriceBar("EUR/USD", "m5", true);
  ASSERT_NE(nullptr, m5);
  EXPECT_EQ(kStartUtc + 3600 - 300, m5->back()->getStartDate());
}

// Clock 12:01 after the first step; m5 bars complete at 12:05 ... 13:00 (12 of them).
INSTANTIATE_TEST_SUITE_P(
    Cases, BackTestDispatch,
    ::testing::Values(
        // An m1 bar completes on every pass: the start and the 12 m5 completions.
        DispatchCase{"both", "ts", {{"m1", "1", ""}, {"m5", "1", ""}},
                     {{"EUR/USD", "1", "buy1", ""}}, 13, 0, 0},
        // Only m5 is implemented: none has completed at 12:01.
        DispatchCase{"m5only", "ts", {{"m1", "0", ""}, {"m5", "1", ""}},
                     {{"EUR/USD", "1", "buy1", ""}}, 12, 0, 0},
        DispatchCase{"noimpl", "ts", {{"m1", "0", ""}, {"m5", "0", ""}},
                     {{"EUR/USD", "1", "buy1", ""}}, 0, 0, 0},
        // JavaScript gets the tick procedure on every clock step.
        DispatchCase{"js", "js", {{"m1", "1", ""}, {"m5", "1", ""}},
                     {{"EUR/USD", "1", "buy1", ""}}, 13, 0, 59},
        // A symbol that is not dealt places on every pass and never ticks; an entry that is
        // not implemented never runs; an entry without "placeorder" still ticks.
        DispatchCase{"undealt", "js", {{"m1", "1", ""}, {"m5", "1", ""}},
                     {{"EUR/USD", "1", "", ""}, {"GBP/USD", "1", "gbp", ""},
                      {"EUR/USD", "x", "never", ""}},
                     0, 13, 59}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return info.param.name; });

TEST(BackTestLoop, WarnsWhenOnlyTheTickPeriodIsDealt) {
  EngineEnv env("engine-back-tickonly");
  EngineSettings s = backSettings();
  s.periods = {{"m1", "1", ""}};
  writeFlatBars(env, "EUR/USD");
  env.make(s);
  runBackTest(env);
  EXPECT_EQ(1, env.logged("[WARN]", "deals only its tick period [m1]"));
  // fwdStdTime never reports another period's bar: placeorder runs once, at the start.
  EXPECT_EQ(1, env.host.count("place EUR/USD"));
}

// The m1 series a strategy reads holds every minute of the data files, not only the minutes at
// which another period's bar completed, so an m1 indicator reads consecutive bars.
TEST(BackTestLoop, StrategiesSeeEveryTickBarOfTheDataFiles) {
  CTa::loadTaKbnInfo();
  CTblPriceBar::loadPriceKbnText();
  EngineEnv env("engine-back-series");
  EngineSettings s = backSettings();
  s.ta = "<ta><def name=\"SMA\"><timeperiod io=\"in\">5</timeperiod>"
         "<real io=\"out\" type=\"double[]\">real1</real></def></ta>";
  // m1 bid closes rise one point a minute from 1.1000, so each close names its minute.
  writeBars(env, "EUR/USD", 0.0001);
  env.make(s);
  auto closeOf = [](long start) { return 1.1 + 0.0001 * ((start - kBarsFrom) / 60 + 1); };

  int checked = 0;
  env.host.onPlace = [&](const std::string& symbol, const std::string&) {
    const long now = env.engine()->getTradeObj()->getStdTime();
    std::vector<CTblPriceBar*>* m1 = env.store()->getPriceBar(symbol, "m1", false);
    ASSERT_NE(nullptr, m1);
    ASSERT_GE(m1->size(), 10u);
    // The newest bar ended at the clock; the ten before it follow minute by minute.
    for (size_t k = 0; k < 10; ++k) {
      const CTblPriceBar* bar = (*m1)[m1->size() - 1 - k];
      const long start = now - 60 * static_cast<long>(k + 1);
      ASSERT_EQ(start, bar->getStartDate()) << "clock " << now << ", bar " << k << " from the end";
      EXPECT_NEAR(closeOf(start), bar->getBidClose(), 1e-9);
    }
    CTaImpl sma(nullptr, env.config()->getTaTags()->getTagByAtti("def", "name", "SMA"));
    ASSERT_EQ(0, sma.calTaData(*m1, "Bid"));
    double mean = 0;
    for (long k = 1; k <= 5; ++k) mean += closeOf(now - 60 * k) / 5;
    EXPECT_NEAR(mean, sma.getTaData("real1"), 1e-9) << "clock " << now;
    ++checked;
  };
  runBackTest(env);
  // The start and the 12 m5 completions.
  EXPECT_EQ(13, checked);
  std::vector<CTblPriceBar*>* m1 = env.store()->getPriceBar("EUR/USD", "m1", true);
  ASSERT_NE(nullptr, m1);
  EXPECT_EQ(kStartUtc + 3600 - 60, m1->back()->getStartDate());
}

TEST(BackTestLoop, DataOutClosesEveryOpenTradeAtTheEnd) {
  EngineEnv env("engine-back-dataout");
  EngineSettings s = backSettings();
  writeFlatBars(env, "EUR/USD");
  env.make(s);
  std::vector<std::string> orders;
  env.host.onPlace = [&](const std::string& symbol, const std::string&) {
    if (orders.size() < 2) {
      orders.push_back(env.engine()->openMarketOrder(symbol, orders.empty() ? "B" : "S", 1000,
                                                     0, 0, 0, 0));
    }
  };
  runBackTest(env);

  ASSERT_EQ(2u, orders.size());
  EXPECT_EQ(0, env.store()->getOpenTradesSize(true));
  std::vector<CTblTrade*> closed;
  env.store()->getClosedTrades("EUR/USD", closed, true, true);
  ASSERT_EQ(2u, closed.size());
  for (CTblTrade* trade : closed) {
    EXPECT_EQ("99999999", trade->getCloseOrderID());
    EXPECT_EQ(1000, trade->getAmount());
    trade->release();
  }
}

// The m1 bar of 12:20 reaches down to 1.0950; flat at 1.1000 before it and at 1.0990 after.
const long kDrop = kStartUtc + 20 * 60;

void writeDropBars(EngineEnv& env) {
  BarFiles files = env.bars("EUR/USD");
  files.addRun("m1", kBarsFrom, static_cast<int>((kDrop - kBarsFrom) / 60), 1.1, 0);
  files.add("m1", kDrop, 1.1, 1.1002, 1.0950, 1.0990);
  files.addRun("m1", kDrop + 60, 200, 1.0990, 0);
  files.addRun("m5", kBarsFrom, static_cast<int>((kStartUtc + 7200 - kBarsFrom) / 300), 1.1, 0);
  files.write();
}

TEST(BackTestLoop, StopHitClosesInItsStepAfterThatStepsTrailMoves) {
  EngineEnv env("engine-back-stop");
  EngineSettings s = backSettings();
  s.scriptType = "js";
  writeDropBars(env);
  env.make(s);

  std::string tradeId;
  env.host.onPlace = [&](const std::string& symbol, const std::string&) {
    if (tradeId.empty()) {
      env.engine()->openMarketOrder(symbol, "B", 1000, 1, 1.0980, 0, 0);
      std::vector<std::string> ids;
      env.store()->getOpenTradeIdList(ids, true);
      ASSERT_EQ(1u, ids.size());
      tradeId = ids[0];
    }
  };
  long lastTrail = 0;
  bool openAtTrail = true;
  env.host.onTrail = [&](const std::string& id, const std::string&) {
    ASSERT_EQ(tradeId, id);
    lastTrail = env.engine()->getTradeObj()->getStdTime();
    CTblTrade* open = env.store()->getOpenTradeById(id, true);
    openAtTrail = openAtTrail && open != nullptr;
    if (open != nullptr) open->release();
  };
  runBackTest(env);

  EXPECT_TRUE(openAtTrail);
  CTblTrade* closed = env.store()->getClosedTradeById(tradeId, true);
  ASSERT_NE(nullptr, closed);
  // The 12:20 bar is current from 12:21: the trail move of that step ran, then the close.
  EXPECT_EQ(kDrop + 60, closed->getCloseTime());
  EXPECT_EQ(kDrop + 60, lastTrail);
  EXPECT_DOUBLE_EQ(1.0980, closed->getClose());
  EXPECT_EQ(20, env.host.count("trail " + tradeId));
  closed->release();
}

// A stop closes a trade of any amount in the step that reaches it, the int range or beyond.
TEST(BackTestLoop, StopHitClosesTradesOfEveryAmount) {
  EngineEnv env("engine-back-stop-amounts");
  writeDropBars(env);
  env.make(backSettings());
  const double amounts[] = {1, 2147483647.0, 2147483648.0, 1099511627776.0};
  std::vector<std::string> ids;
  env.host.onPlace = [&](const std::string& symbol, const std::string&) {
    if (!ids.empty()) return;
    for (double amount : amounts) {
      ASSERT_NE("", env.engine()->openMarketOrder(symbol, "B", amount, 1, 1.0980, 0, 0));
    }
    env.store()->getOpenTradeIdList(ids, true);
  };
  runBackTest(env);

  ASSERT_EQ(4u, ids.size());
  EXPECT_EQ(0, env.store()->getOpenTradesSize(true));
  std::vector<double> closedAmounts;
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    CTblTrade* closed = env.store()->getClosedTradeById(id, true);
    ASSERT_NE(nullptr, closed);
    EXPECT_EQ(kDrop + 60, closed->getCloseTime());
    EXPECT_DOUBLE_EQ(1.0980, closed->getClose());
    closedAmounts.push_back(closed->getAmount());
    closed->release();
  }
  std::sort(closedAmounts.begin(), closedAmounts.end());
  EXPECT_EQ(std::vector<double>(std::begin(amounts), std::end(amounts)), closedAmounts);
}

}  // namespace
