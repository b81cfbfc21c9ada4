// Price-bar upkeep: the first load from each source, the refresh's lag rule, merging into
// derived periods, the broker fetches' ends, the interval and the back-off on the exit event.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/tests/engine_env.h"
#include "core/engine/tests/scripted_trade.h"

namespace {

const long kNow = 1925640000;  // Wednesday 2031-01-08 12:00:00 UTC

// A live engine over a scripted broker whose standard time is now.
class Bars {
 public:
  Bars(const std::string& name, const std::string& source, CMysql* mysql = nullptr,
       std::vector<RatePeriod> periods = {{"m1", "1", ""}})
      : env(name) {
    EngineSettings s;
    s.api = "order2go";
    s.barSource = source;
    s.periods = periods;
    env.make(s, mysql);
    broker = new ScriptedTrade(env.config(), env.store());
    broker->serverTime = kNow;
    EXPECT_EQ(0, env.engine()->login(broker));
    broker->setStdTime(kNow);
  }
  // The stored history's start times.
  std::vector<long> history(const std::string& period) {
    std::vector<long> starts;
    std::vector<CTblPriceBar*>* bars = env.store()->getPriceBar("EUR/USD", period, true);
    if (bars == nullptr) return starts;
    for (CTblPriceBar* bar : *bars) starts.push_back(bar->getStartDate());
    return starts;
  }

  EngineEnv env;
  ScriptedTrade* broker;
};

// Start times of n m1 bars ending with the one that starts at last.
std::vector<long> minutes(long last, int n) {
  std::vector<long> out;
  for (int i = n - 1; i >= 0; --i) out.push_back(last - 60 * i);
  return out;
}

TEST(InitPriceBar, SourceMFindsNothingAndFailsOncePerInstrument) {
  Bars bars("engine-init-m", "m");
  bars.broker->addBar("EUR/USD", "m1", kNow - 120, 1.1);
  EXPECT_EQ(-1, bars.env.engine()->initPriceBar(540));
  EXPECT_EQ(1, bars.env.logged("[ERROR]", "Cannot get historical data. [EUR/USD, m1]"));
  EXPECT_EQ(0, bars.broker->fetches.load());
}

TEST(InitPriceBar, SourceFReadsTheDataFilesAndTrimsToN) {
  Bars bars("engine-init-f", "f");
  BarFiles files = bars.env.bars("EUR/USD");
  files.addRun("m1", kNow - 20 * 60, 20, 1.1, 0);
  files.write();
  ASSERT_EQ(0, bars.env.engine()->initPriceBar(5));
  EXPECT_EQ(minutes(kNow - 60, 5), bars.history("m1"));
  EXPECT_EQ(0, bars.broker->fetches.load());
}

TEST(InitPriceBar, SourceHFetchesFromTheBrokerAndMergesDerivedPeriodsOfItsLetter) {
  Bars bars("engine-init-h", "h", nullptr,
            {{"m1", "1", ""}, {"m5", "1", "m1"}, {"H1", "1", "m1"}});
  // m1 bars from 09:55 to 10:03 UTC of the day: the m5 bar of 10:00 is still in progress.
  const long ten = kNow - 2 * 3600;
  for (long t = ten - 300; t <= ten + 180; t += 60) bars.broker->addBar("EUR/USD", "m1", t, 1.1);
  bars.broker->setStdTime(ten + 240);
  ASSERT_EQ(0, bars.env.engine()->initPriceBar(540));
  EXPECT_EQ(minutes(ten + 180, 9), bars.history("m1"));
  EXPECT_EQ(std::vector<long>{ten - 300}, bars.history("m5"));
  EXPECT_TRUE(bars.history("H1").empty());
  // The 10:00 bar waits as the current bar; pushing it shows it.
  bars.env.store()->pushMergePriceBar("EUR/USD", "m5", true);
  EXPECT_EQ((std::vector<long>{ten - 300, ten}), bars.history("m5"));
  bars.env.store()->popMergePriceBar("EUR/USD", "m5", true);
}

class InitPriceBarDb : public DbTest {};

TEST_F(InitPriceBarDb, SourceDhLoadsRowsThenNewerBrokerBarsAndSavesOnlyThose) {
  run("DELETE FROM `PriceBar` WHERE `Symbol`='EUR/USD' AND `Period`='m1' AND "
      "`StartDate`>='2031-01-01'");
  std::vector<CTblPriceBar*> rows;
  for (long t : minutes(kNow - 600, 5)) {
    rows.push_back(ScriptedTrade::makeBar("EUR/USD", "m1", t, 1.1));
  }
  const int inserted = mysql_->insert(rows, true);
  for (CTblPriceBar* row : rows) row->release();
  ASSERT_EQ(0, inserted);
  Bars bars("engine-init-dh", "dh", mysql_.get());
  // The broker holds overlapping and newer bars.
  for (long t : minutes(kNow - 60, 12)) bars.broker->addBar("EUR/USD", "m1", t, 1.2);
  ASSERT_EQ(0, bars.env.engine()->initPriceBar(540));
  EXPECT_EQ(minutes(kNow - 60, 14), bars.history("m1"));
  // Broker bars are fetched only from the newest row on; the rows keep their prices.
  std::vector<CTblPriceBar*>* stored = bars.env.store()->getPriceBar("EUR/USD", "m1", true);
  EXPECT_DOUBLE_EQ(1.1, (*stored)[4]->getBidClose());
  EXPECT_DOUBLE_EQ(1.2, (*stored)[5]->getBidClose());
  EXPECT_EQ(14u, countRows("PriceBar", "`Symbol`='EUR/USD' AND `Period`='m1' AND "
                                       "`StartDate`>='2031-01-01'"));
  run("DELETE FROM `PriceBar` WHERE `Symbol`='EUR/USD' AND `Period`='m1' AND "
      "`StartDate`>='2031-01-01'");
}

struct LagCase {
  const char* name;
  std::string broker;  // fixes the interval at start: "ib" 1, "fxcm" 2
  long newestAgo;      // seconds between the newest bar's start and now
  bool fetched;
};

class RefreshLag : public ::testing::TestWithParam<LagCase> {};

TEST_P(RefreshLag, ARefreshIsTriedOnlyWhenTheLagIsPositive) {
  const LagCase& c = GetParam();
  Bars bars(std::string("engine-lag-") + c.name, "h");
  for (long t : minutes(kNow - c.newestAgo, 10)) bars.broker->addBar("EUR/USD", "m1", t, 1.1);
  // start() would fix the interval from the broker name; the interval rule fixes it the same.
  bars.env.engine()->calcDiffPeriodInterval("m1", kNow - (c.broker == "ib" ? 0 : 60));
  ASSERT_EQ(0, bars.env.engine()->initPriceBar(540));
  ASSERT_EQ(c.broker == "ib" ? 1 : 2, bars.env.engine()->getDiffPeriodInterval());
  const int before = bars.broker->fetches.load();
  std::vector<std::string> instruments;
  bars.env.engine()->updPriceBarOnHistory(instruments);
  EXPECT_EQ(c.fetched, bars.broker->fetches.load() > before);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RefreshLag,
    ::testing::Values(LagCase{"interval1", "ib", 90, true},      // lag 30
                      LagCase{"interval2", "fxcm", 90, false}),  // lag -30
    [](const ::testing::TestParamInfo<LagCase>& info) { return info.param.name; });

TEST(RefreshBars, NewBarsOfImplementedPeriodsNameTheirInstrument) {
  Bars bars("engine-refresh", "h", nullptr, {{"m1", "1", ""}, {"m5", "0", ""}});
  for (long t : minutes(kNow - 180, 10)) bars.broker->addBar("EUR/USD", "m1", t, 1.1);
  bars.broker->addBar("EUR/USD", "m5", kNow - 900, 1.1);
  bars.broker->setStdTime(kNow - 120);
  ASSERT_EQ(0, bars.env.engine()->initPriceBar(540));
  bars.broker->addBar("EUR/USD", "m1", kNow - 120, 1.1);
  bars.broker->addBar("EUR/USD", "m1", kNow - 60, 1.1);
  bars.broker->setStdTime(kNow);
  std::vector<std::string> instruments;
  EXPECT_EQ(1, bars.env.engine()->updPriceBarOnHistory(instruments));
  EXPECT_EQ(std::vector<std::string>{"EUR/USD"}, instruments);
  EXPECT_EQ(kNow - 60, bars.history("m1").back());
}

// The exit event comes from another thread once the back-off has begun. The back-off is
// lengthened to minutes, so a wait that looked at the event only before it began would last
// far past the bound, while one that watches it ends at once.
TEST(RefreshBars, TheBackOffEndsSoonAfterTheExitEvent) {
  const int backOffMs = 180000;
  Bars bars("engine-backoff", "d");  // no source to fetch from: every lagging pair backs off
  bars.env.engine()->setLoopWaits(100, backOffMs);
  bars.env.store()->addPriceBar("EUR/USD", "m1", [] {
    CTblPriceBar* bar = new CTblPriceBar();
    bar->setStartDate(kNow - 3600);
    return bar;
  }(), true);
  const char* backOffLine = "[updPriceBarOnHistory] EUR/USD m1 sleep(1000)";
  std::thread stopper([&] {
    waitUntil([&] { return bars.env.logged("[DEBUG]", backOffLine) == 1; }, 60000);
    // The line comes just before the wait: a moment later the wait is under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bars.env.store()->setExitSignal();
  });
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> instruments;
  EXPECT_EQ(0, bars.env.engine()->updPriceBarOnHistory(instruments));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
  stopper.join();
  EXPECT_LT(waited, backOffMs / 3);
  EXPECT_EQ(1, bars.env.logged("[DEBUG]", backOffLine));
}

TEST(BrokerFetch, ForwardFetchStopsOnAnEmptyBroker) {
  Bars bars("engine-fwd-empty", "h");
  std::vector<CTblPriceBar*> out;
  EXPECT_EQ(0, bars.env.engine()->getPriceBarFromHostFwd("EUR/USD", "m1", kNow - 3 * 3600, kNow,
                                                         out));
  // One request per hour step from an hour before to past the end.
  EXPECT_EQ(4, bars.broker->fetches.load());
}

TEST(BrokerFetch, ForwardFetchKeepsCompleteBarsAfterFrom) {
  Bars bars("engine-fwd", "h");
  for (long t : minutes(kNow, 300)) bars.broker->addBar("EUR/USD", "m1", t, 1.1);
  std::vector<CTblPriceBar*> out;
  EXPECT_EQ(250, bars.env.engine()->getPriceBarFromHostFwd("EUR/USD", "m1", kNow - 251 * 60,
                                                           kNow, out));
  EXPECT_EQ(kNow - 250 * 60, out.front()->getStartDate());
  EXPECT_EQ(kNow - 60, out.back()->getStartDate());  // the bar of now is not complete
  for (CTblPriceBar* bar : out) bar->release();
}

TEST(BrokerFetch, BackwardFetchCollectsOldestFirstAndStopsWhenTheBrokerRepeats) {
  Bars bars("engine-bwd", "h");
  for (long t : minutes(kNow, 20)) bars.broker->addBar("EUR/USD", "m1", t, 1.1);
  std::vector<CTblPriceBar*> out;
  EXPECT_EQ(10, bars.env.engine()->getPriceBarFromHostBwd("EUR/USD", "m1", kNow - 600, kNow, true,
                                                          out));
  EXPECT_EQ(kNow - 540, out.front()->getStartDate());
  EXPECT_EQ(kNow, out.back()->getStartDate());
  for (CTblPriceBar* bar : out) bar->release();
}

struct IntervalCase {
  const char* name;
  long newestAgo;
  int interval;
};

class CalcDiffPeriodInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(CalcDiffPeriodInterval, RaisesOnceToOneOrTwo) {
  const IntervalCase& c = GetParam();
  Bars bars(std::string("engine-calc-") + c.name, "h");
  bars.env.engine()->calcDiffPeriodInterval("m1", kNow - c.newestAgo);
  EXPECT_EQ(c.interval, bars.env.engine()->getDiffPeriodInterval());
  bars.env.engine()->calcDiffPeriodInterval("m1", kNow - 60);  // k = 2 would raise it
  EXPECT_EQ(c.interval == 0 ? 2 : c.interval, bars.env.engine()->getDiffPeriodInterval());
}

INSTANTIATE_TEST_SUITE_P(Rows, CalcDiffPeriodInterval,
                         ::testing::Values(IntervalCase{"k1", 30, 1}, IntervalCase{"k2", 90, 2},
                                           IntervalCase{"k5", 250, 0}),
                         [](const ::testing::TestParamInfo<IntervalCase>& info) {
                           return info.param.name;
                         });

}  // namespace
