// Price-bar upkeep: the first load from each source (the wait for a live daemon's first bars
// included), the refresh's lag rule, merging into derived periods, the broker fetches' ends,
// the interval and the back-off on the exit event.
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/date.h"
#include "core/engine/tests/engine_env.h"
#include "core/engine/tests/scripted_trade.h"
#include "core/store/fx_share.h"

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

// A broker time more than a day from ours is refused, so the bars asked for end at no time
// and none come: the error line gives that cause, since it is the line the terminal shows.
TEST(InitPriceBar, NoBarsForWantOfTheBrokersTimeNameIt) {
  struct Case {
    const char* name;
    long offset;  // of the broker's clock from ours
    bool named;
  } cases[] = {
      {"two days ahead", 2 * 86400, true},
      {"two days behind", -2 * 86400, true},
      {"an hour behind", -3600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bars bars("engine-init-clock", "h");
    bars.broker->setStdTime(0);
    bars.broker->answerTime(CDate::getNowTime() + c.offset);
    EXPECT_EQ(-1, bars.env.engine()->initPriceBar(540));
    EXPECT_EQ(1, bars.env.logged("[ERROR]", "Cannot get historical data. [EUR/USD, m1]"));
    EXPECT_EQ(c.named ? 1 : 0,
              bars.env.logged("[ERROR]", "is more than a day from the local clock"));
  }
}

// A paper account's engine over the price-bar blocks of a symbol of this run, and the live
// daemon's publisher that makes and fills them. The names are removed at the end.
class SharedBars {
 public:
  explicit SharedBars(const std::string& name)
      : paper(name), feed(name + "-feed"), symbol("Q" + std::to_string(getpid()) + "/USD") {
    EngineSettings s;
    s.api = "order2virtual";
    s.barSource = "s";
    s.shmShared = "read";
    s.symbols = {symbol};
    s.entries = {{symbol, "1", "", ""}};
    paper.make(s);
    broker = new ScriptedTrade(paper.config(), paper.store());
    EXPECT_EQ(0, paper.engine()->login(broker));
    broker->setStdTime(kNow);
    s.shmShared = "write";
    feed.make(s);
  }
  ~SharedBars() {
    vwin::SetEvent(paper.store()->getExitSignal());
    vwin::SetEvent(feed.store()->getExitSignal());
    reader.reset();
    writer.reset();
    const std::string name = "pricebar." + symbol.substr(0, symbol.find('/')) + "USDm1";
    shm_unlink(("shm." + name).c_str());
    sem_unlink(name.c_str());
  }
  SharedBars(const SharedBars&) = delete;
  SharedBars& operator=(const SharedBars&) = delete;

  // Makes the blocks as a live daemon's start does: there, holding no bars yet.
  void startFeed() {
    writer.reset(new CFxShare(feed.config(), feed.store()));
    ASSERT_EQ(0, writer->start());
  }
  // The live daemon's first n m1 bars, the newest starting a minute before now.
  void publish(int n) {
    std::vector<CTblPriceBar*> bars;
    for (long t : minutes(kNow - 60, n)) bars.push_back(ScriptedTrade::makeBar(symbol, "m1", t, 1.1));
    EXPECT_EQ(n, writer->writePriceBars(symbol, "m1", bars));
    for (CTblPriceBar* bar : bars) bar->release();
  }
  // Opens the blocks to read as the paper account's start does, for its engine.
  void openBlocks() {
    reader.reset(new CFxShare(paper.config(), paper.store()));
    ASSERT_EQ(0, reader->start());
    broker->setFxShare(reader.get());
  }

  EngineEnv paper;
  EngineEnv feed;
  std::string symbol;
  ScriptedTrade* broker;
  std::unique_ptr<CFxShare> writer;
  std::unique_ptr<CFxShare> reader;
};

// A paper account started just after its live daemon finds the price-bar blocks made but
// empty: it waits for the first bars (one log line), and gives up after the bound with a line
// that says the blocks hold no bars yet. Blocks that do not exist are no reason to wait.
TEST(SharedBarsAtStart, APaperAccountWaitsForTheFirstBarsOfItsBlocks) {
  const char* waiting = "holds no bars yet: waiting";
  struct Case {
    const char* name;
    bool blocks;       // the live daemon made them
    int barsBefore;    // bars in them at the start
    bool barsLater;    // bars written once the wait is logged
    long waitMs;
    bool stop;         // a stop asked for from the start
    int result;
    int waitLines;
    const char* error;  // expected in the one error line, if any
  } cases[] = {
      {"bars there already", true, 5, false, 600000, false, 0, 0, nullptr},
      {"bars come while it waits", true, 0, true, 600000, false, 0, 1, nullptr},
      {"no bars within the bound", true, 0, false, 300, false, -1, 1,
       "] holds no bars yet after a wait of 0.3 s"},
      {"a stop while it waits", true, 0, false, 600000, true, -1, 1, "stop was asked"},
      {"no blocks", false, 0, false, 600000, false, -1, 0, "Cannot get historical data. ["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedBars run("engine-shm-wait");
    if (c.blocks) run.startFeed();
    if (c.barsBefore > 0) run.publish(c.barsBefore);
    run.openBlocks();
    run.paper.engine()->setFirstBarsWait(c.waitMs);
    if (c.stop) run.paper.engine()->setStopAsked([] { return true; });
    std::thread feed;
    if (c.barsLater) {
      feed = std::thread([&run, waiting] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (run.paper.logged("[INFO]", waiting) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run.publish(5);
      });
    }
    EXPECT_EQ(c.result, run.paper.engine()->initPriceBar(540));
    if (feed.joinable()) feed.join();
    EXPECT_EQ(c.waitLines, run.paper.logged("[INFO]", waiting));
    if (c.result == 0) {
      std::vector<CTblPriceBar*>* held = run.paper.store()->getPriceBar(run.symbol, "m1", true);
      EXPECT_EQ(5u, held != nullptr ? held->size() : 0u);
    }
    if (c.error != nullptr) {
      EXPECT_EQ(1, run.paper.logged("[ERROR]", c.error));
    } else {
      EXPECT_EQ(0, run.paper.logged("[ERROR]", ""));
    }
  }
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
